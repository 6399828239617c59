#!/usr/bin/env python3
"""Passes when a program ends by abort(3), as a failed assertion of the
standard library ends it, and says how it ended otherwise.

usage: abort_test.py [--emulator COMMAND] PROGRAM
"""

import shlex
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402


def main() -> int:
    parser = cli.ArgumentParser(
        prog="abort_test.py",
        description="Passes when PROGRAM ends by SIGABRT, as a failed "
        "assertion of the standard library ends it.")
    parser.add_argument("program", metavar="PROGRAM", type=cli.program,
                        help="the program to run")
    parser.add_argument("--emulator", default="", metavar="COMMAND",
                        type=cli.command,
                        help="run PROGRAM, built for another machine, under "
                        "COMMAND (qemu-user)")
    options = parser.parse_args()
    result = subprocess.run(shlex.split(options.emulator) + [options.program],
                            capture_output=True, timeout=60)
    sys.stdout.buffer.write(result.stdout + result.stderr)
    if result.returncode == -signal.SIGABRT:
        print("abort_test: passed: the out-of-range access ended by SIGABRT")
        return 0
    print("abort_test: failed: %s, expected an end by SIGABRT: the build "
          "claims assertions it does not make" % (
              "exit status %d" % result.returncode if result.returncode >= 0
              else "ended by signal %d" % -result.returncode))
    return 1


if __name__ == "__main__":
    cli.exit_with_rerun(main)
