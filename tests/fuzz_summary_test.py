#!/usr/bin/env python3
"""Runs fuzz/summary.sh, the fuzzer's last step, on output folders laid out
as AFL++ leaves them, without AFL++: its last line and its status must say
what the run found. Then runs fuzz/run.sh on a copy of the tree, with
stand-ins for AFL++, the compilers and cmake on the PATH: a run that goes
on must give the fuzzer the inputs the last one kept, and --fresh none.

usage: fuzz_summary_test.py [-k PATTERN]

A stand-in that writes what the model of the dialogue writes plays the
checked build, so that only the summary is under test; a program that
writes nothing plays one whose every output differs from the model.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
from arguments_test import copy_tree  # noqa: E402

TESTS = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(TESTS)
SUMMARY = os.path.join(SOURCE, "fuzz", "summary.sh")
# A program that writes exactly what the model does, for any input.
MODEL = """#!%s
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, %r)
import dialogue
stdout, stderr, status = dialogue.run(sys.stdin.buffer.read()).outputs()
sys.stdout.buffer.write(stdout)
sys.stderr.buffer.write(stderr)
sys.exit(status)
""" % (sys.executable, TESTS)
SESSION = b"ADD\nJane\nDoe\nJD\n555\nshy\nSEARCH\n0\nEXIT\n"


class SummaryTest(unittest.TestCase):
    def setUp(self) -> None:
        self.scratch = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.scratch.name, "fuzz-out")
        self.silent = os.path.join(self.scratch.name, "silent")
        self.model = os.path.join(self.scratch.name, "model")
        for path, text in ((self.silent, "#!/bin/sh\ncat >/dev/null\n"),
                           (self.model, MODEL)):
            with open(path, "w") as program:
                program.write(text)
            os.chmod(path, 0o755)

    def tearDown(self) -> None:
        self.scratch.cleanup()

    def instance(self, name: str, status: int, kept=(), crashes=()) -> None:
        """An instance's folder, log and status, with the inputs it kept."""
        for folder, inputs in (("queue", kept), ("crashes", crashes),
                               ("hangs", ())):
            os.makedirs(os.path.join(self.out, name, folder))
            for number, data in enumerate(inputs):
                path = os.path.join(self.out, name, folder,
                                    "id:%06d,src:seed" % number)
                with open(path, "wb") as file:
                    file.write(data)
        with open("%s.%s.log" % (self.out, name), "w") as log:
            log.write("[-] PROGRAM ABORT : the fuzzer stopped\n" if status
                      else "[+] We're done here.\n")
        with open("%s.%s.status" % (self.out, name), "w") as written:
            written.write("%d\n" % status)

    def summary(self, checked: str, asked=()):
        """Runs the summary from the scratch folder, on relative paths, for
        1000 runs in 10 s, with the seconds `asked` where given."""
        result = subprocess.run(
            ["bash", SUMMARY, os.path.relpath(checked, self.scratch.name),
             os.path.relpath(self.out, self.scratch.name), "1000", "10"]
            + list(asked),
            cwd=self.scratch.name, capture_output=True, text=True, timeout=120)
        return result.stdout.splitlines()[-1], result.returncode, result

    def test_no_input_differs(self) -> None:
        self.instance("main", 0, kept=[SESSION, b"EXIT\n"])
        for asked, figures in (
                ((), "(100 a second)"), (("10",), "(100 a second)"),
                (("5",), "(100 a second; 5 s were asked for)")):
            with self.subTest(asked=asked):
                last, status, _ = self.summary(self.model, asked)
                self.assertEqual(last, "fuzz: no findings in 1000 runs in 10 s "
                                 + figures)
                self.assertEqual(status, 0)

    def test_help_says_what_each_argument_is(self) -> None:
        helped = subprocess.run(["bash", SUMMARY, "--help"], capture_output=True,
                                text=True, timeout=60)
        usage, _, told = helped.stdout.partition("\n")
        self.assertEqual(helped.returncode, 0, helped.stderr)
        arguments = re.findall(r"\b[A-Z]+\b", usage)
        self.assertEqual(arguments, ["CHECKED", "OUT", "RUNS", "SECONDS",
                                     "ASKED"], usage)
        self.assertEqual([argument for argument in arguments
                          if not re.search(r"\b%s\b" % argument, told)], [],
                         helped.stdout)

    def test_an_input_that_differs_is_a_finding(self) -> None:
        self.instance("main", 0, kept=[SESSION])
        last, status, _ = self.summary(self.silent)
        differing = os.path.join(self.out, "main", "queue", "id:000000,src:seed")
        self.assertTrue(last.startswith(
            "fuzz: the kept inputs hold 0 crash(es), 0 hang(s) and 1 input(s) "
            "that differ from the model, after 1000 runs in 10 s (100 a "
            "second); show the first with: python3 "), last)
        self.assertEqual(status, 1)
        # The command it gives, typed as it stands in another folder, shows
        # that difference.
        shown = subprocess.run(["bash", "-c", last.split("show the first with: ")[1]],
                               cwd="/", capture_output=True, text=True,
                               timeout=120)
        self.assertEqual(shown.returncode, 1, shown.stdout + shown.stderr)
        self.assertIn("1 inputs replayed, 1 differ from the model:\n  %s: "
                      "standard output" % differing, shown.stdout)

    def test_many_inputs_that_differ_show_the_first_few(self) -> None:
        self.instance("main", 0, kept=[SESSION] * 8)
        _, status, result = self.summary(self.silent)
        lines = result.stdout.splitlines()
        start = lines.index("8 inputs replayed, 8 differ from the model:")
        self.assertEqual(len([line for line in lines[start:]
                              if line.startswith("  /")]), 5, result.stdout)
        self.assertEqual(lines[start + 6], "  and 3 more: see %s.replay.log"
                         % self.out)
        self.assertEqual(status, 1)

    def test_a_crash_is_a_finding_and_shown_first(self) -> None:
        self.instance("main", 0, kept=[SESSION], crashes=[b"EXIT\n"])
        last, status, _ = self.summary(self.model)
        self.assertTrue(last.startswith("fuzz: the kept inputs hold 1 crash(es), "
                                        "0 hang(s) and 0 input(s) that differ"),
                        last)
        self.assertIn("show the first with: UBSAN_OPTIONS=print_stacktrace=1 ",
                      last)
        self.assertEqual(status, 1)

    def test_an_instance_that_failed_fails_the_run(self) -> None:
        self.instance("main", 0, kept=[SESSION])
        self.instance("worker1", 1)
        last, status, result = self.summary(self.model)
        self.assertEqual(last, "fuzz: failed, since instance(s) worker1 did "
                         "not fuzz")
        self.assertIn("PROGRAM ABORT : the fuzzer stopped", result.stderr)
        self.assertEqual(status, 1)


# fuzz/run.sh's tools, each a stand-in: the compilers need only be on the
# PATH; cmake makes the build folder, and builds the model in it; afl-fuzz
# writes to FUZZ_LOG its -i folder and every file under its -o folder, keeps
# the seeds in its queue as AFL++ does, adds 1000 to its executions, takes
# a second more than -V asks, as a start-up would, and writes to
# FUZZ_LOG.took the milliseconds that it took.
STAND_INS = {
    "afl-clang-fast++": "exit 0\n",
    "clang++": "exit 0\n",
    "llvm-symbolizer": "exit 0\n",
    "cmake": """if [ "$1" = --build ]; then
  cp "$FUZZ_MODEL" "$2/phonebook"
else
  mkdir -p "$4"
fi
""",
    "afl-fuzz": """begun=$(date +%s%N)
while [ "$1" != -- ]; do
  case $1 in
    -i) seeds=$2 ;;
    -o) out=$2 ;;
    -V) seconds=$2 ;;
    -M | -S) name=$2 ;;
  esac
  shift 2
done
{ echo "$name -i $seeds"; find "$out" -type f -printf '%P\\n' | sort; } \\
  >>"$FUZZ_LOG"
mkdir -p "$out/$name/queue" "$out/$name/crashes" "$out/$name/hangs"
for seed in "$seeds"/*; do
  kept=$(find "$out/$name/queue" -type f | wc -l)
  cp "$seed" "$out/$name/queue/id:$(printf %06d "$kept"),orig:${seed##*/}"
done
stats=$out/$name/fuzzer_stats
before=$(awk '$1 == "execs_done" { print $3 }' "$stats" 2>/dev/null || true)
echo "execs_done        : $((${before:-0} + 1000))" >"$stats"
sleep $((seconds + 1))
echo $((($(date +%s%N) - begun) / 1000000)) >"$FUZZ_LOG.took"
""",
}
# An input that an earlier run kept.
OLD_INPUT = os.path.join("main", "queue", "id:000000,src:earlier")


class RunTest(unittest.TestCase):
    """fuzz/run.sh, on a copy of the tree, with the stand-ins on the PATH."""

    def setUp(self) -> None:
        self.scratch = tempfile.TemporaryDirectory()
        self.tree = os.path.join(self.scratch.name, "tree")
        copy_tree(SOURCE, self.tree)
        self.tools = os.path.join(self.scratch.name, "tools")
        os.mkdir(self.tools)
        for name, text in STAND_INS.items():
            path = os.path.join(self.tools, name)
            with open(path, "w") as tool:
                tool.write("#!/bin/bash\nset -eu\n" + text)
            os.chmod(path, 0o755)
        model = os.path.join(self.scratch.name, "model")
        with open(model, "w") as program:
            program.write(MODEL)
        os.chmod(model, 0o755)
        self.log = os.path.join(self.scratch.name, "afl-fuzz.log")
        self.env = dict(os.environ, FUZZ_MODEL=model, FUZZ_LOG=self.log,
                        PATH=self.tools + os.pathsep + os.environ["PATH"])
        self.out = os.path.join(self.tree, "build", "fuzz-out")

    def tearDown(self) -> None:
        self.scratch.cleanup()

    def earlier_run(self) -> None:
        """What an earlier run left, alone: one input kept, and its
        executions counted."""
        shutil.rmtree(os.path.dirname(self.out), ignore_errors=True)
        if os.path.exists(self.log):
            os.remove(self.log)
        os.makedirs(os.path.dirname(os.path.join(self.out, OLD_INPUT)))
        with open(os.path.join(self.out, OLD_INPUT), "wb") as kept:
            kept.write(b"EXIT\n")
        with open(os.path.join(self.out, "main", "fuzzer_stats"), "w") as stats:
            stats.write("execs_done        : 5000\n")

    def test_fresh_starts_from_the_seeds(self) -> None:
        for options, first, seen in (
                (["--fresh"], "fuzz: starting from fuzz/seeds", []),
                ([], "fuzz: going on from the 1 inputs the last run kept in "
                 "build/fuzz-out (--fresh starts again from fuzz/seeds)",
                 [OLD_INPUT, os.path.join("main", "fuzzer_stats")])):
            with self.subTest(options=options):
                self.earlier_run()
                result = subprocess.run(
                    ["bash", os.path.join(self.tree, "fuzz", "run.sh")]
                    + options + ["1"], cwd=self.scratch.name, env=self.env,
                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                    timeout=60)
                told = "fuzz/run.sh %s:\n%s%s" % (" ".join(options + ["1"]),
                                                 result.stdout, result.stderr)
                self.assertEqual(result.returncode, 0, told)
                lines = result.stdout.splitlines()
                self.assertEqual(lines[0], first, told)
                with open(self.log) as log:
                    given = log.read().splitlines()
                self.assertEqual(given[0], "main -i fuzz/seeds", told)
                self.assertEqual(given[1:], sorted(seen), told)
                # This run's executions and the seconds that the fuzzer
                # took, to the second that a look at it may lag, however
                # loaded the machine: a script that looks every five
                # seconds says five.
                shown = re.fullmatch(r"fuzz: no findings in 1000 runs in "
                                     r"(\d+) s \(\d+ a second; 1 s were "
                                     r"asked for\)", lines[-1])
                self.assertTrue(shown, told)
                with open(self.log + ".took") as took:
                    fuzzed = int(took.read()) / 1000
                self.assertTrue(fuzzed - 1 <= int(shown.group(1)) <= fuzzed + 1.5,
                                "the fuzzer took %.1f s; %s" % (fuzzed, told))


def main() -> int:
    parser = cli.ArgumentParser(
        prog="fuzz_summary_test.py",
        description="Runs the fuzzer's summary on prepared output folders "
        "and checks its last line and its status.")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    tests = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
