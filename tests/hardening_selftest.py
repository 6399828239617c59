#!/usr/bin/env python3
"""Tests of the hardening test's own catches, through its functions: a tiny
program and the fortification probe built with every protection that a
release takes pass, and built without each protection in turn, or without
any, are reported for that protection and no other.

usage: hardening_selftest.py [-k PATTERN] COMPILER [READELF]

COMPILER is the build's C++ compiler, which builds the tiny programs and
the probe in a scratch folder; READELF is the readelf that reads what it builds.
"""

import os
import subprocess
import sys
import tempfile
import unittest
from typing import NamedTuple

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
import hardening_test  # noqa: E402

COMPILER = ""  # COMPILER, from the command line
READELF = ""  # READELF, from the command line

# The probe that the build makes with the program's options.
PROBE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "fortify_probe.cpp")

# A function with an array on its stack, which the stack protector guards.
SOURCE = r"""
#include <cstdio>
int main(int argc, char** argv) {
  char name[64];
  std::snprintf(name, sizeof name, "%s", argv[argc - 1]);
  return std::puts(name) < 0;
}
"""

# Each protection: what the compiler or the linker takes for it and for
# its absence, and the start of what the hardening test says without it.
PROTECTIONS = {
    "pie": (["-fPIE", "-pie"], ["-fno-PIE", "-no-pie"],
            "not a position-independent executable"),
    "bind now": (["-Wl,-z,now"], ["-Wl,-z,lazy"], "no BIND_NOW"),
    "relro": (["-Wl,-z,relro"], ["-Wl,-z,norelro"], "no GNU_RELRO"),
    "stack": (["-Wl,-z,noexecstack"], ["-Wl,-z,execstack"],
              "executable stack"),
    "stack protector": (["-fstack-protector-strong"], ["-fno-stack-protector"],
                        "no stack protector"),
}


class Case(NamedTuple):
    name: str
    missing: tuple  # the PROTECTIONS left out
    fortify_level: int  # the _FORTIFY_SOURCE level, 0 for none
    found: tuple  # the starts of the problems the test must report


CASES = [
    Case("every protection", (), 2, ()),
    Case("without hardening", tuple(PROTECTIONS), 0,
         tuple(said for _, _, said in PROTECTIONS.values())
         + ("no fortified calls",)),
    Case("fortified at level 1 only", (), 1, ("no fortified calls",)),
] + [Case("without " + name, (name,), 2, (said,))
     for name, (_, _, said) in PROTECTIONS.items()]


class HardeningTest(unittest.TestCase):
    """One test for each row of CASES, added by add_case_tests."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.scratch = tempfile.TemporaryDirectory()
        cls.source = os.path.join(cls.scratch.name, "tiny.cpp")
        with open(cls.source, "w") as source:
            source.write(SOURCE)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.scratch.cleanup()

    def check_case(self, case: Case) -> None:
        flags = ["-O2", "-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=%d"
                 % case.fortify_level] if case.fortify_level else ["-O2"]
        for name, (taken, refused, _) in PROTECTIONS.items():
            flags += refused if name in case.missing else taken
        program = os.path.join(self.scratch.name, case.name.replace(" ", "_"))
        probe = program + "_probe"
        for source, built in ((self.source, program), (PROBE_SOURCE, probe)):
            subprocess.run([COMPILER] + flags + [source, "-o", built],
                           check=True)
        found = hardening_test.problems(program, probe, READELF)
        self.assertEqual(len(found), len(case.found), found)
        for problem, start in zip(sorted(found), sorted(case.found)):
            self.assertTrue(problem.startswith(start),
                            "%s, for %s" % (found, case.name))


def add_case_tests() -> None:
    for case in CASES:
        setattr(HardeningTest, "test_" + case.name,
                lambda self, case=case: self.check_case(case))


def main() -> int:
    global COMPILER, READELF
    parser = cli.ArgumentParser(
        prog="hardening_selftest.py",
        description="Builds tiny programs and the fortification probe with "
        "COMPILER, with every protection and without each, and checks what "
        "the hardening test says of them.")
    parser.add_argument("compiler", metavar="COMPILER", type=cli.tool,
                        help="the C++ compiler that builds the programs "
                        "and the probe")
    parser.add_argument("readelf", metavar="READELF", nargs="?",
                        default="readelf", type=cli.tool,
                        help="the readelf that reads them (default: "
                        "%(default)s)")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    COMPILER, READELF = options.compiler, options.readelf
    add_case_tests()
    tests = unittest.TestLoader().loadTestsFromTestCase(HardeningTest)
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
