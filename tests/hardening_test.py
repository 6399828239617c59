#!/usr/bin/env python3
"""Checks that a linked program carries the hardening a release needs: it is
a position-independent executable, its relocations are bound at start and
then made read-only (BIND_NOW with GNU_RELRO), its stack is not executable,
its functions check their stack's guard (the stack protector calls
__stack_chk_fail), and it was compiled with fortified library calls at
level 2 or more. The program makes no call that fortification replaces, so
PROBE, built as the program is, makes one that it replaces at level 2 or
more only: its binary must call a checked function (__*_chk).

usage: hardening_test.py PROGRAM PROBE [READELF]
"""

import re
import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402


def readelf(readelf_command: str, program: str, option: str) -> str:
    return subprocess.run([readelf_command, "-W", option, program], check=True,
                          capture_output=True, text=True).stdout


def symbol_names(symbols: str) -> set:
    """The names of readelf's symbol table, without their versions."""
    return {fields[7].split("@")[0] for fields in
            (line.split() for line in symbols.splitlines())
            if len(fields) >= 8 and fields[0].endswith(":")}


def fortified(symbols: set) -> bool:
    """Whether the symbols name a checked function of fortified calls."""
    return any(re.fullmatch(r"__\w+_chk", name) for name in symbols)


def problems(program: str, probe: str, readelf_command: str) -> list:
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
    # Both symbol tables: a statically linked probe's calls are in its own.
    if not fortified(symbol_names(readelf(readelf_command, probe, "--syms"))):
        found.append("no fortified calls in the probe built as the program "
                     "is (%s)" % probe)
    return found


def main() -> int:
    parser = cli.ArgumentParser(
        prog="hardening_test.py",
        description="Checks that a linked program is position-independent, "
        "bound at start with read-only relocations, has no executable "
        "stack, has the stack protector and was compiled with fortified "
        "calls at level 2 or more, as PROBE shows.")
    parser.add_argument("program", metavar="PROGRAM", type=cli.program,
                        help="the linked program")
    parser.add_argument("probe", metavar="PROBE", type=cli.program,
                        help="a program built as PROGRAM is, whose one call "
                        "fortification replaces at level 2 or more")
    parser.add_argument("readelf", metavar="READELF", nargs="?", default="readelf",
                        type=cli.tool,
                        help="the readelf that reads them (default: %(default)s)")
    options = parser.parse_args()
    program, readelf_command = options.program, options.readelf
    found = problems(program, options.probe, readelf_command)
    for problem in found:
        print("%s: %s" % (program, problem))
    return 1 if found else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
