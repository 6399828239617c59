#!/usr/bin/env python3
"""Runs bench/bench.py on stand-ins for the program that answer the check
right and then fail, or answer it wrong: it must refuse to measure, give
no figure, and say why.

usage: bench_test.py [-k PATTERN]

A stand-in counts its runs as empty files in a folder. It writes what the
model of the dialogue writes for its first runs, then kills itself with
SIGSEGV, or writes nothing, so that each measurement after the check
meets a run that fails, or a check that does. The cases that need
strace, GNU time or valgrind are skipped, each with its reason, where the
machine lacks it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

TESTS = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(os.path.dirname(TESTS), "bench", "bench.py")
# Answers as the model does for its first RIGHT runs, counted as the
# empty files of the folder COUNT, so that counting makes no write(2);
# after them it kills itself with SIGSEGV, or where SILENT, reads its
# input and makes no write(2) at all.
STAND_IN = """#!%s
import os, signal, sys
sys.dont_write_bytecode = True
sys.path.insert(0, %r)
import dialogue
runs = len(os.listdir(%r))
open(os.path.join(%r, str(runs)), "x").close()
given = sys.stdin.buffer.read()
if runs >= %d:
    if %r:
        sys.exit(0)
    os.kill(os.getpid(), signal.SIGSEGV)
stdout, stderr, status = dialogue.run(given).outputs()
sys.stdout.buffer.write(stdout)
sys.stderr.buffer.write(stderr)
sys.exit(status)
"""
# The measurements that time the workloads, and those that count.
TIMING = ("strace", "/usr/bin/time")
COUNTING = ("valgrind", "setarch", "/usr/bin/time")
# The lines of the figures that bench.py prints, by their first word.
FIGURES = ("add ", "search ", "mixed ", "errors ", "start-up ")
ENDED = ": ended by SIGSEGV, where the checked run exited with status 0; " \
    "not measuring"
# How each measurement names its run when the run fails: the runs the
# stand-in answers right first, whether it then writes nothing instead of
# dying, bench.py's options, the tools it needs, and the start and the end
# of the failure's line.
FAILURES = [
    (1, False, [], TIMING, "bench: a timed run of ", ENDED),
    (2, False, [], TIMING, "bench: strace, counting the write calls of ",
     ENDED),
    (2, True, [], TIMING, "bench: strace, counting the write calls of ",
     ": its summary holds no write line; not measuring"),
    (3, False, [], TIMING, "bench: GNU time, measuring the peak RSS of ",
     ENDED),
    (1, False, ["--instructions"], COUNTING, "bench: valgrind, counting the "
     "instructions of ", ENDED),
    (2, False, ["--startup"], COUNTING, "bench: GNU time, measuring the peak "
     "RSS of ", ENDED),
]


def missing(tools) -> list:
    return [tool for tool in tools if not shutil.which(tool)]


class BenchTest(unittest.TestCase):
    def setUp(self) -> None:
        self.scratch = tempfile.TemporaryDirectory()
        self.count = os.path.join(self.scratch.name, "count")

    def tearDown(self) -> None:
        self.scratch.cleanup()

    def stand_in(self, right: int, silent: bool = False) -> str:
        path = os.path.join(self.scratch.name, "phonebook")
        with open(path, "w") as program:
            program.write(STAND_IN % (sys.executable, TESTS, self.count,
                                      self.count, right, silent))
        os.chmod(path, 0o755)
        return path

    def runs(self) -> int:
        return len(os.listdir(self.count))

    def bench(self, program: str, options: list):
        result = subprocess.run(
            [sys.executable, BENCH, "--phonebook", program, "--runs", "1",
             "--scale", "0.01"] + options,
            stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=300)
        told = "bench.py %s:\n%s%s" % (" ".join(options), result.stdout,
                                       result.stderr)
        self.assertEqual(result.returncode, 1, told)
        self.assertNotIn("Traceback", result.stderr, told)
        self.assertEqual([line for line in result.stdout.splitlines()
                          if line.startswith(FIGURES)], [], told)
        return result.stderr.splitlines()[-1], told

    def test_a_run_that_fails_gives_no_figures(self) -> None:
        for right, silent, options, tools, named, ended in FAILURES:
            with self.subTest(named, options=options, silent=silent):
                if missing(tools):
                    self.skipTest("%s is not installed" % missing(tools)[0])
                shutil.rmtree(self.count, ignore_errors=True)
                os.mkdir(self.count)
                last, told = self.bench(self.stand_in(right, silent), options)
                self.assertTrue(last.startswith(named), told)
                self.assertTrue(last.endswith(ended), told)
                self.assertEqual(self.runs(), right + 1, told)

    def test_output_that_differs_is_not_measured(self) -> None:
        for options in ([], ["--instructions"], ["--startup"]):
            with self.subTest(options=options):
                if options and missing(COUNTING):
                    self.skipTest("%s is not installed" % missing(COUNTING)[0])
                shutil.rmtree(self.count, ignore_errors=True)
                os.mkdir(self.count)
                last, told = self.bench(self.stand_in(0, silent=True), options)
                self.assertTrue(last.startswith("rerun it: "), told)
                self.assertIn("the output differs from the expected; not "
                              "measuring", told)
                # The check alone ran it: nothing was measured.
                self.assertEqual(self.runs(), 1, told)


def main() -> int:
    parser = cli.ArgumentParser(
        prog="bench_test.py",
        description="Runs the benchmark on stand-ins that fail after its "
        "check, or fail it, and checks that it measures nothing.")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    tests = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
