#!/usr/bin/env python3
"""Checks that a linked program carries the hardening a release needs: it is
a position-independent executable, its relocations are bound at start and
then made read-only (BIND_NOW with GNU_RELRO), its stack is not executable,
its functions check their stack's guard (the stack protector calls
__stack_chk_fail), and it was compiled with fortified library calls at
level 2 or more. A program whose calls' sizes the compiler cannot know
carries no mark of the fortification, so the build says the level it took.

usage: hardening_test.py [--fortify-level LEVEL] PROGRAM [READELF]
"""

import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402


def readelf(readelf_command: str, program: str, option: str) -> str:
    return subprocess.run([readelf_command, "-W", option, program], check=True,
                          capture_output=True, text=True).stdout


# The lowest _FORTIFY_SOURCE level that a release takes.
LEAST_FORTIFY_LEVEL = 2


def symbol_names(symbols: str) -> set:
    """The names of readelf's symbol table, without their versions."""
    return {fields[7].split("@")[0] for fields in
            (line.split() for line in symbols.splitlines())
            if len(fields) >= 8 and fields[0].endswith(":")}


def problems(program: str, readelf_command: str, fortify_level: int) -> list:
    found = []
    header = readelf(readelf_command, program, "--file-header")
    dynamic = readelf(readelf_command, program, "--dynamic")
    segments = readelf(readelf_command, program, "--program-headers")
    symbols = symbol_names(readelf(readelf_command, program, "--dyn-syms"))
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
    if "__stack_chk_fail" not in symbols:
        found.append("no stack protector (no call of __stack_chk_fail)")
    if fortify_level < LEAST_FORTIFY_LEVEL:
        found.append("fortified calls at level %d, below %d"
                     % (fortify_level, LEAST_FORTIFY_LEVEL))
    return found


def main() -> int:
    parser = cli.ArgumentParser(
        prog="hardening_test.py",
        description="Checks that a linked program is position-independent, "
        "bound at start with read-only relocations, has no executable "
        "stack, has the stack protector and was compiled with fortified "
        "calls.")
    parser.add_argument("program", metavar="PROGRAM", type=cli.program,
                        help="the linked program")
    parser.add_argument("readelf", metavar="READELF", nargs="?", default="readelf",
                        type=cli.tool,
                        help="the readelf that reads it (default: %(default)s)")
    parser.add_argument("--fortify-level", type=int, default=0,
                        metavar="LEVEL",
                        help="the _FORTIFY_SOURCE level that the build "
                        "compiled PROGRAM at, 0 for none (default: "
                        "%(default)s); below " + str(LEAST_FORTIFY_LEVEL)
                        + " fails")
    options = parser.parse_args()
    program, readelf_command = options.program, options.readelf
    found = problems(program, readelf_command, options.fortify_level)
    for problem in found:
        print("%s: %s" % (program, problem))
    return 1 if found else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
