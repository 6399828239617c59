#!/usr/bin/env python3
"""Tests that a failure's rerun command, pasted in another folder, reruns
that test alone, for a table of failures run by hand with relative paths
through a folder whose name holds a blank: a failing unit test, one that
ends by abort(3), one that ends the run by exit(3) with status 0, and a
failure before each of the last two in one run, in the rerun probe (the
unit tests' main with planted failures, under the emulator of a foreign
build), and a test of one case, version_test.py given a version that the
tree does not name. The run must end with a rerun, and each failed test must have one;
run with `bash -c` in `/`, it must run that test alone and end with the
same line.

usage: rerun_test.py [--emulator COMMAND] [-k PATTERN] PROBE SOURCE_DIR
"""

import collections
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

PREFIX = "rerun it alone: "
PROBE_FOLDER = "probe folder"  # in the scratch, where the probe is copied
TREE_LINK = "a b"  # in the scratch, a link to the source tree
RUN = re.compile(r"^\[ RUN      \] (\S+)$", re.MULTILINE)
EMULATOR_END = re.compile(r"^qemu: uncaught target signal .*\n\Z", re.MULTILINE)

# A failure to rerun: the command that fails, run in `folder` (under the
# scratch, "" for the scratch itself), and the unit tests that failed, each
# of which its own rerun must run alone, the last one's rerun last; or ()
# for a test of one case, whose rerun must print all that the failure
# printed, as it printed it.
Case = collections.namedtuple("Case", "name folder command failed")
PROBE = os.path.join(PROBE_FOLDER, "rerun_probe")
CASES = [
    Case("a failing unit test", "",
         [PROBE, "--gtest_filter=-RerunProbe.Aborts:RerunProbe.ExitsEarly"],
         ("RerunProbe.Fails",)),
    Case("a unit test that ends by abort", "",
         [PROBE, "--gtest_filter=-RerunProbe.Fails:RerunProbe.ExitsEarly"],
         ("RerunProbe.Aborts",)),
    Case("a failing unit test, then one that ends by abort", "",
         [PROBE, "--gtest_filter=-RerunProbe.ExitsEarly"],
         ("RerunProbe.Fails", "RerunProbe.Aborts")),
    Case("a unit test that ends the run by exit with status 0", "",
         [PROBE, "--gtest_filter=RerunProbe.ExitsEarly"],
         ("RerunProbe.ExitsEarly",)),
    Case("a failing unit test, then one that ends the run by exit", "",
         [PROBE, "--gtest_filter=-RerunProbe.Aborts"],
         ("RerunProbe.Fails", "RerunProbe.ExitsEarly")),
    Case("a test of one case", TREE_LINK,
         ["python3", "tests/version_test.py", "9.9", "."], ()),
]


class Options:
    probe = ""  # the rerun probe, as given
    source = ""  # the source tree, whose version_test.py fails
    emulator = ""  # the probe's emulator, if it has one


def run(command, folder: str):
    """Runs `command` in `folder`, with standard error in the same pipe as
    standard output, so that its lines come in the order written, and
    without the lines that qemu-user adds after its program's own on how
    the program ended."""
    result = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=60)
    if Options.emulator:
        result.stdout = EMULATOR_END.sub("", result.stdout)
    return result


class RerunTest(unittest.TestCase):
    """One test for each row of CASES, added by add_case_tests."""

    def check_case(self, case: Case) -> None:
        with tempfile.TemporaryDirectory() as scratch:
            os.mkdir(os.path.join(scratch, PROBE_FOLDER))
            shutil.copy2(Options.probe, os.path.join(scratch, PROBE))
            os.symlink(os.path.abspath(Options.source),
                       os.path.join(scratch, TREE_LINK))
            # The probe runs under the emulator of its build, if it has one.
            command = (shlex.split(Options.emulator) if case.failed else []) \
                + case.command
            failed = run(command, os.path.join(scratch, case.folder))
            told = "%s, in %s:\n%s" % (shlex.join(command),
                                       case.folder or "the scratch",
                                       failed.stdout)
            self.assertNotEqual(failed.returncode, 0, told)
            lines = failed.stdout.splitlines()
            self.assertTrue(lines and lines[-1].startswith(PREFIX),
                            "the last line is no rerun command: " + told)
            if not case.failed:
                again = run(["bash", "-c", lines[-1][len(PREFIX):]], "/")
                self.assertEqual((again.returncode, again.stdout),
                                 (failed.returncode, failed.stdout),
                                 "the rerun fails otherwise: %s\nits rerun, "
                                 "in /:\n%s" % (told, again.stdout))
            reruns = [line for line in lines if line.startswith(PREFIX)]
            self.assertGreaterEqual(len(reruns), len(case.failed), told)
            for test, rerun in zip(case.failed, reruns[-len(case.failed):]):
                again = run(["bash", "-c", rerun[len(PREFIX):]], "/")
                said = "%s\nthe rerun of %s, in /:\n%s" % (told, test,
                                                          again.stdout)
                self.assertIn(test, RUN.findall(failed.stdout), said)
                self.assertEqual(RUN.findall(again.stdout), [test], said)
                self.assertEqual(again.stdout.splitlines()[-1:], [rerun],
                                 "the rerun ends otherwise: " + said)


def add_case_tests() -> None:
    for case in CASES:
        setattr(RerunTest, "test_" + case.name,
                lambda self, case=case: self.check_case(case))


def main() -> int:
    parser = cli.ArgumentParser(
        prog="rerun_test.py",
        description="Checks that a failing unit test's, an aborting unit "
        "test's, an exiting unit test's and a failing script's rerun "
        "command, pasted in /, reruns that test alone.")
    parser.add_argument("probe", metavar="PROBE", type=cli.program,
                        help="the rerun probe, built from tests/unit_main.cpp "
                        "and tests/rerun_probe.cpp")
    parser.add_argument("source", metavar="SOURCE_DIR", type=cli.directory,
                        help="the source tree whose tests/version_test.py "
                        "fails")
    parser.add_argument("--emulator", default="", metavar="COMMAND",
                        type=cli.command,
                        help="the probe is built for another machine and runs "
                        "under COMMAND (qemu-user), which its reruns name")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.source, "tests",
                                       "version_test.py")):
        parser.error("no tests/version_test.py in %s" % options.source)
    Options.probe, Options.source = options.probe, options.source
    Options.emulator = options.emulator
    add_case_tests()
    tests = unittest.TestLoader().loadTestsFromTestCase(RerunTest)
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
