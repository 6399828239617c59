#!/usr/bin/env python3
"""Runs a session at a terminal under the line editor exactly as the README
recommends it, and checks that the screen shows the session as typed and
answered, and that the editor kept no typed value in a file: nothing under
HOME or the working directory holds one afterwards.

usage: line_editor_test.py PHONEBOOK [README]

Exits with 77, which ctest counts as a skip, when the editor is not
installed, and says so.
"""

import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
from dialogue import COMMAND, HEADER, INDEX, PROMPTS  # noqa: E402
from harness import stream_diff  # noqa: E402

# The project's README, which names the command.
README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "README.md")

# Values that appear nowhere else: a file that holds one got it from here.
VALUES = [b"Quillon", b"Marbleworth", b"Quill", b"555 98 76", b"fears zebras"]
TYPED = [b"ADD"] + VALUES + [b"SEARCH", b"0", b"EXIT"]
TIMEOUT = 20.0
# What the session shows once the editor has drawn it: each prompt with the
# line typed after it, then what the program wrote for that line.
PROMPTED = [COMMAND] + PROMPTS + [COMMAND, INDEX, COMMAND]
WRITTEN = {
    b"SEARCH": HEADER
    + b"         0|   Quillon|Marblewor.|     Quill| 555 98 76|fears zeb.\n",
    b"0": b"|".join(value.rjust(10) for value in VALUES) + b"|\n",
}
EXPECTED_SCREEN = b"".join(prompt + line + b"\n" + WRITTEN.get(line, b"")
                           for prompt, line in zip(PROMPTED, TYPED))


def documented_command(readme: str) -> list:
    """The README's line-editing command, without the program's path."""
    with open(readme, encoding="utf-8") as text:
        found = re.search(r"`(rlwrap [^`]*)\./build/release/phonebook`", text.read())
    if not found:
        sys.exit("line_editor_test: the README recommends no rlwrap command")
    return shlex.split(found.group(1))


def run_session(command: list, home: str, directory: str) -> bytes:
    """Types the session at a terminal of 80 columns and gives what it showed."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                               cwd=directory, start_new_session=True,
                               env=dict(os.environ, HOME=home))
    os.close(slave)
    shown = b""
    try:
        for prompt, line in zip(PROMPTED, TYPED):
            # A line typed before its prompt is drawn would be drawn in
            # another order: wait for the prompt, then for quiet.
            deadline = time.monotonic() + TIMEOUT
            shown += read_until_quiet(master)
            while (not drawn(shown).endswith(prompt) and process.poll() is None
                   and time.monotonic() < deadline):
                shown += read_until_quiet(master)
            os.write(master, line + b"\r")
        deadline = time.monotonic() + TIMEOUT
        while process.poll() is None and time.monotonic() < deadline:
            shown += read_until_quiet(master)
        if process.poll() is None:
            sys.exit("line_editor_test: the session did not end after EXIT")
        return shown + read_until_quiet(master)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        os.close(master)


def read_until_quiet(master: int) -> bytes:
    """What the terminal shows until it has shown nothing for a moment."""
    received = b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.3)
        if not ready:
            return received
        try:
            chunk = os.read(master, 4096)
        except OSError:  # Linux says EIO once the session has gone.
            return received
        if not chunk:
            return received
        received += chunk


def drawn(shown: bytes) -> bytes:
    """The lines that `shown`, the bytes a terminal received, leave on its
    screen, each line end as one LF: text overwrites what stands under the
    cursor; CR, BS, LF, CSI C, D and K move the cursor or erase as a
    terminal does; every other control sequence changes nothing here.
    Lines are taken to fit the width: nothing wraps."""
    lines = [bytearray()]
    row = column = 0
    sequence = re.compile(rb"\x1b(?:\[([0-9;?]*)[ -/]*([@-~])|\][^\x07\x1b]*"
                          rb"(?:\x07|\x1b\\)|.)", re.DOTALL)
    at = 0
    while at < len(shown):
        byte = shown[at]
        if byte == 0x1B:
            found = sequence.match(shown, at)
            at = found.end()
            parameter, final = found.group(1), found.group(2)
            count = int(parameter) if parameter and parameter.isdigit() else 1
            if final == b"C":
                column += count
            elif final == b"D":
                column = max(column - count, 0)
            elif final == b"K" and parameter in (b"", b"0", None):
                del lines[row][column:]
            continue
        at += 1
        if byte == 0x0D:
            column = 0
        elif byte == 0x08:
            column = max(column - 1, 0)
        elif byte == 0x0A:
            row += 1
            if row == len(lines):
                lines.append(bytearray())
        elif byte >= 0x20:
            line = lines[row]
            line.extend(b" " * max(column + 1 - len(line), 0))
            line[column] = byte
            column += 1
    return b"\n".join(lines)


def files_holding_values(*roots: str) -> list:
    held = []
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    data = file.read()
                held += ["%s holds %r" % (path, value)
                         for value in VALUES if value in data]
    return held


def main() -> int:
    parser = cli.ArgumentParser(
        prog="line_editor_test.py",
        description="Checks that the README's line editor shows the "
        "session as typed and keeps no typed value in a file.")
    parser.add_argument("program", metavar="PHONEBOOK", type=cli.program,
                        help="the phonebook program to run")
    parser.add_argument("readme", metavar="README", nargs="?",
                        type=cli.existing_file, default=README,
                        help="the README that names the command (default: "
                        "the project's)")
    options = parser.parse_args()
    command = documented_command(options.readme)
    if shutil.which(command[0]) is None:
        sys.stdout.writelines(cli.skip_lines(
            [("line_editor_test", "%s is not installed" % command[0])]))
        return 77
    with tempfile.TemporaryDirectory() as home, \
            tempfile.TemporaryDirectory() as directory:
        shown = run_session(command + [os.path.abspath(options.program)],
                            home, directory)
        screen = drawn(shown)
        if screen != EXPECTED_SCREEN:
            print("line_editor_test: the session's screen is not what was "
                  "typed and answered:\n"
                  + stream_diff("the screen", screen, EXPECTED_SCREEN),
                  file=sys.stderr)
            return 1
        held = files_holding_values(home, directory)
    if held:
        print("line_editor_test: %s kept typed values:\n%s"
              % (" ".join(command), "\n".join(held)), file=sys.stderr)
        return 1
    print("line_editor_test: %s kept no typed value in a file"
          % " ".join(command))
    return 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
