#!/usr/bin/env python3
"""Tests that a build which claims the sanitizers has them: the sanitizer
probe, built with the same options as the program, makes each error of a
table, and must end with a nonzero status and the sanitizer's report of
that error on standard error.

usage: sanitizer_test.py [-k PATTERN] PROGRAM
"""

import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

PROBE = ""  # PROGRAM, from the command line
# Each error that the probe makes, named as it takes it, with the start of
# the report that the sanitizer must write.
ERRORS = {
    "heap-buffer-overflow": "ERROR: AddressSanitizer: heap-buffer-overflow",
    "signed-integer-overflow": "runtime error: signed integer overflow",
}


class SanitizerTest(unittest.TestCase):
    """One test for each error of ERRORS, added by add_error_tests."""

    def check_error(self, error: str, report: str) -> None:
        result = subprocess.run([PROBE, error], capture_output=True,
                                text=True, timeout=60)
        told = ("%s %s ended with status %d, standard output:\n%s\n"
                "standard error:\n%s" % (PROBE, error, result.returncode,
                                         result.stdout, result.stderr))
        self.assertIn(report, result.stderr,
                      "no report of the error: the build claims sanitizers "
                      "it does not have: " + told)
        self.assertNotEqual(result.returncode, 0, told)


def add_error_tests() -> None:
    for error, report in ERRORS.items():
        setattr(SanitizerTest, "test_" + error.replace("-", "_"),
                lambda self, error=error, report=report:
                self.check_error(error, report))


def main() -> int:
    global PROBE
    parser = cli.ArgumentParser(
        prog="sanitizer_test.py",
        description="Checks that the sanitizer probe PROGRAM reports each "
        "error that it makes, and ends with a nonzero status.")
    parser.add_argument("probe", metavar="PROGRAM", type=cli.program,
                        help="the sanitizer probe, built from "
                        "tests/sanitizer_probe.cpp with the build's sanitizer "
                        "options")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    PROBE = options.probe
    add_error_tests()
    tests = unittest.TestLoader().loadTestsFromTestCase(SanitizerTest)
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
