#!/usr/bin/env python3
"""Tests of the console tests' own promises: the command that a failure
prints to rerun a test picks exactly that test, every failing test prints
one, and a case made from a row of a table names the row's line.

usage: harness_test.py [--preload-dir DIR] [--emulator COMMAND] [--sanitized]
                       [-k PATTERN] PHONEBOOK

PHONEBOOK and the options are those that ctest gives console_test.py, which
makes its rerun commands from them.
"""

import concurrent.futures
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
import console_test  # noqa: E402
from harness import rerun_command, test_name  # noqa: E402

CONSOLE_TEST = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "console_test.py")
ARGUMENTS = []  # console_test.py's arguments, from the command line


def listed(command: list, folder=None) -> list:
    """The names of the tests that `command` would run, run in `folder`,
    as --list gives them."""
    result = subprocess.run(command + ["--list"], cwd=folder,
                            capture_output=True, text=True, timeout=60)
    return result.stdout.splitlines() + (
        ["(status %d) %s" % (result.returncode, result.stderr)]
        if result.returncode else [])


def string_pieces(line: str) -> list:
    """The pieces of the string literals on `line` between % formats."""
    return [piece for literal in re.findall(r'"([^"]*)"', line)
            for piece in re.split(r"%[sd]", literal) if len(piece) >= 6]


class RerunTest(unittest.TestCase):
    def setUp(self) -> None:
        console_test.set_up(console_test.parse_arguments(ARGUMENTS),
                            CONSOLE_TEST, ARGUMENTS)

    def test_every_rerun_command_picks_its_test_alone(self) -> None:
        tests = console_test.every_test()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            picked = list(pool.map(lambda test: listed(rerun_command(test)),
                                   tests))
        wrong = ["%s picks %s" % (shlex.join(rerun_command(test)), picks)
                 for test, picks in zip(tests, picked)
                 if picks != [test_name(test)]]
        self.assertEqual(wrong, [])

    def test_every_failure_ends_with_its_rerun_command(self) -> None:
        """A case of the table and a test of its own, each failing against
        a program that writes nothing, run by hand with relative paths in a
        folder whose name holds a blank, end with the command that reruns
        them, which picks that test alone when pasted in another folder."""
        names = ["ConsoleTest.test_exit at once",
                 "InteractiveTest.test_each_prompt_arrives_before_the_program_waits"]
        with tempfile.TemporaryDirectory() as scratch:
            folder = os.path.join(scratch, "my work")
            os.mkdir(folder)
            with open(os.path.join(folder, "silent"), "w") as program:
                program.write("#!/bin/sh\nexit 0\n")
            os.chmod(os.path.join(folder, "silent"), 0o755)
            arguments = ["silent"] + [word for name in names
                                      for word in ("-k", name)]
            result = subprocess.run(
                ["python3", os.path.relpath(CONSOLE_TEST, folder)] + arguments,
                cwd=folder, capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 1, result.stderr)
            failures = result.stderr.split("=" * 70 + "\n")[1:]
            self.assertEqual(len(failures), len(names), result.stderr)
            prefix = "rerun it alone: "
            for name, failure in zip(names, failures):
                last = failure.split("-" * 70 + "\n")[1].rstrip("\n").splitlines()[-1]
                self.assertTrue(last.startswith(prefix), failure)
                self.assertEqual(listed(shlex.split(last[len(prefix):]), "/"),
                                 [name], failure)

    def test_a_case_names_the_line_that_wrote_it(self) -> None:
        """The line a case names, or the one after it, holds a piece of the
        case's name: the row's own line for a case made from a table."""
        with open(CONSOLE_TEST) as source:
            lines = source.read().splitlines()
        wrong = []
        for case in console_test.CASES:
            number = int(case.where.rsplit(" ", 1)[1])
            pieces = string_pieces(" ".join(lines[number - 1:number + 1]))
            if not any(piece in case.name for piece in pieces):
                wrong.append("%s names line %d: %s" % (
                    case.name, number, lines[number - 1].strip()))
        self.assertEqual(wrong, [])


def main() -> int:
    parser = cli.ArgumentParser(
        prog="harness_test.py",
        description="Checks that the console tests' rerun commands pick "
        "their test alone, that every failure prints one, and that a case "
        "names the line that wrote it.")
    parser.add_argument("phonebook", metavar="PHONEBOOK", type=cli.program,
                        help="the program, as ctest gives it to console_test.py")
    parser.add_argument("--preload-dir", metavar="DIR", type=cli.directory,
                        help="console_test.py's option of that name")
    parser.add_argument("--emulator", metavar="COMMAND", type=cli.command,
                        help="console_test.py's option of that name")
    parser.add_argument("--sanitized", action="store_true",
                        help="console_test.py's option of that name")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    for option in ("preload_dir", "emulator"):
        if getattr(options, option) is not None:
            ARGUMENTS.extend(["--" + option.replace("_", "-"),
                              getattr(options, option)])
    if options.sanitized:
        ARGUMENTS.append("--sanitized")
    ARGUMENTS.append(options.phonebook)
    tests = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
