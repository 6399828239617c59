#!/usr/bin/env python3
"""Checks that a linked program carries the hardening a release needs: it is
a position-independent executable, its relocations are bound at start and
then made read-only (BIND_NOW with GNU_RELRO), and its stack is not
executable.

usage: hardening_test.py PROGRAM [READELF]
"""

import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402


def readelf(readelf_command: str, program: str, option: str) -> str:
    return subprocess.run([readelf_command, "-W", option, program], check=True,
                          capture_output=True, text=True).stdout


def problems(program: str, readelf_command: str) -> list:
    found = []
    header = readelf(readelf_command, program, "--file-header")
    dynamic = readelf(readelf_command, program, "--dynamic")
    segments = readelf(readelf_command, program, "--program-headers")
    flags_1 = [line for line in dynamic.splitlines() if "(FLAGS_1)" in line]
    if "DYN" not in header or not any("PIE" in line for line in flags_1):
        found.append("not a position-independent executable")
    bind_now = any("(FLAGS)" in line and "BIND_NOW" in line
                   for line in dynamic.splitlines())
    if not bind_now and not any(" NOW" in line for line in flags_1):
        found.append("no BIND_NOW")
    if "GNU_RELRO" not in segments:
        found.append("no GNU_RELRO segment")
    stack = [line.split() for line in segments.splitlines()
             if line.split()[:1] == ["GNU_STACK"]]
    if not stack or any("E" in flag for flag in stack[0][6:-1]):
        found.append("executable stack, or none declared")
    return found


def main() -> int:
    parser = cli.ArgumentParser(
        prog="hardening_test.py",
        description="Checks that a linked program is position-independent, "
        "bound at start with read-only relocations, and has no executable "
        "stack.")
    parser.add_argument("program", metavar="PROGRAM", type=cli.program,
                        help="the linked program")
    parser.add_argument("readelf", metavar="READELF", nargs="?", default="readelf",
                        type=cli.tool,
                        help="the readelf that reads it (default: %(default)s)")
    options = parser.parse_args()
    program, readelf_command = options.program, options.readelf
    found = problems(program, readelf_command)
    for problem in found:
        print("%s: %s" % (program, problem))
    return 1 if found else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
