#!/usr/bin/env python3
"""Runs sessions at a terminal: the README's line editor exactly as the
README recommends it, and the manual's EXAMPLES. Under the line editor, the
screen must show the session as typed and answered, nothing of a history
file that HOME already holds may be offered, and no typed value may be
kept in a file: nothing under HOME or the working directory holds one
afterwards. The manual's terminal session, typed at a terminal, must show
its listing byte for byte, and its script example must write that
session's output without the answers.

usage: line_editor_test.py PHONEBOOK [README] [MANUAL]

Each session gives up at the first prompt that does not come within
TIMEOUT seconds. Exits with 77, which ctest counts as a skip, when the
editor is not installed, and says so, once the manual's sessions, which
need no editor, have passed.
"""

import argparse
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
from typing import NamedTuple

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
from dialogue import COMMAND, HEADER, INDEX, PROMPTS  # noqa: E402
from harness import stream_diff  # noqa: E402

# The project's README, which names the command, and its manual.
PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(PROJECT, "README.md")
MANUAL = os.path.join(PROJECT, "man", "phonebook.1.in")

# Values that appear nowhere else: a file that holds one got it from here.
VALUES = [b"Quillon", b"Marbleworth", b"Quill", b"555 98 76", b"fears zebras"]
TYPED = [b"ADD"] + VALUES + [b"SEARCH", b"0", b"EXIT"]
# What a history file in HOME holds before the session, which the session
# must not offer: Up (UP) at the first prompt would show its last line.
REMEMBERED = [b"Remembered Rhubarb", b"Recalled Radish"]
UP = b"\x1b[A"
TIMEOUT = 20.0  # seconds that a prompt, or the end after EXIT, may take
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


class SessionError(Exception):
    """A session that did not go as typed: a prompt that did not come, or
    no end after EXIT."""


def documented_command(readme: str) -> list:
    """The README's line-editing command, without the program's path."""
    with open(readme, encoding="utf-8") as text:
        found = re.search(r"`(rlwrap [^`]*)\./build/release/phonebook`", text.read())
    if not found:
        sys.exit("line_editor_test: the README recommends no rlwrap command")
    return shlex.split(found.group(1))


def phonebook_program(path: str) -> str:
    """argparse's type of the program: one to run, named phonebook, since
    the editor names its history file after the program."""
    cli.program(path)
    if os.path.basename(path) != "phonebook":
        raise argparse.ArgumentTypeError(
            "%s is not named phonebook, as the README's command runs it" % path)
    return path


class Session(NamedTuple):
    """A session at a terminal: the command, the prompts in turn, what is
    typed after each, and what its screen must show."""
    command: list
    prompted: list
    typed: list
    screen: bytes


def unescaped(roff: str) -> str:
    """The text of a line of an example of the manual: the escapes that
    its examples use, as the characters they stand for."""
    for escape, character in (("\\(aq", "'"), ("\\(lq", '"'), ("\\(rq", '"'),
                              ("\\-", "-"), ("\\e", "\\")):
        roff = roff.replace(escape, character)
    return roff


def manual_examples(manual: str) -> list:
    """The manual's EXAMPLES blocks, between .EX and .EE, as their text."""
    with open(manual, encoding="utf-8") as text:
        lines = text.read().split("\n")
    try:
        lines = lines[lines.index(".SH EXAMPLES") + 1:]
    except ValueError:
        sys.exit("line_editor_test: %s has no EXAMPLES section" % manual)
    lines = lines[:next((i for i, line in enumerate(lines)
                         if line.startswith(".SH ")), len(lines))]
    blocks, block = [], None
    for line in lines:
        if line == ".EX":
            block = []
        elif line == ".EE":
            blocks.append("".join(unescaped(line) + "\n" for line in block))
            block = None
        elif block is not None:
            block.append(line)
    if len(blocks) != 2 or not all(block.startswith("$ ") for block in blocks):
        sys.exit("line_editor_test: %s's EXAMPLES holds no terminal session "
                 "and script, each a block that starts with its $ command"
                 % manual)
    return blocks


def as_typed(listing: bytes, program: str) -> Session:
    """The session that a listing of one at a terminal shows: its first
    line is the command; each line after it that starts with a prompt
    holds what was typed there, and the others what the program wrote."""
    first, _, screen = listing.partition(b"\n")
    command = [program if word == "phonebook" else word
               for word in shlex.split(first[2:].decode())]
    prompted, typed = [], []
    for line in screen.split(b"\n"):
        prompt = next((prompt for prompt in set(PROMPTED)
                       if line.startswith(prompt)), None)
        if prompt is not None:
            prompted.append(prompt)
            typed.append(line[len(prompt):])
    return Session(command, prompted, typed, screen)


def without_answers(session: Session) -> bytes:
    """What a script that types the session writes: its prompts and the
    program's lines, without the answers and the line ends after them."""
    written = []
    for line in session.screen[:-1].split(b"\n"):
        prompt = next((prompt for prompt in set(PROMPTED)
                       if line.startswith(prompt)), None)
        written.append(prompt if prompt is not None else line + b"\n")
    return b"".join(written)


def terminal_problem(session: Session, home: str, directory: str) -> str:
    """What is wrong with the screen of the session typed at a terminal."""
    try:
        screen = drawn(run_session(session.command, session.prompted,
                                   session.typed, home, directory))
    except SessionError as error:
        return str(error)
    if screen == session.screen:
        return ""
    return ("the session's screen is not what was typed and answered:\n"
            + stream_diff("the screen", screen, session.screen))


def script_problem(script: str, session: Session, program: str,
                   directory: str) -> str:
    """What is wrong with what the manual's script example writes, run by
    the shell in `directory` with the program first on the PATH as
    phonebook: its output file must hold the session without the
    answers."""
    found = re.search(r"> *(\S+)\n$", script)
    if not found:
        return "the script example writes no file: %s" % script
    bin_folder = os.path.join(directory, "bin")
    os.mkdir(bin_folder)
    os.symlink(os.path.abspath(program), os.path.join(bin_folder, "phonebook"))
    environment = dict(os.environ, PATH=bin_folder + os.pathsep
                       + os.environ.get("PATH", ""))
    try:
        result = subprocess.run(["bash", "-c", script[2:]], cwd=directory,
                                env=environment, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "the script example did not end within %d s" % TIMEOUT
    if result.returncode != 0 or result.stdout or result.stderr:
        return "the script example ended with status %d, wrote %r%r" % (
            result.returncode, result.stdout, result.stderr)
    with open(os.path.join(directory, found.group(1)), "rb") as written:
        output = written.read()
    expected = without_answers(session)
    if output == expected:
        return ""
    return ("the script example's %s is not the terminal session without "
            "its answers:\n%s" % (found.group(1), stream_diff(
                found.group(1), output, expected)))


def manual_problems(program: str, manual: str) -> list:
    """What is wrong with the manual's EXAMPLES: its terminal session at a
    terminal, and its script example."""
    listing, script = manual_examples(manual)
    session = as_typed(listing.encode(), program)
    problems = []
    with tempfile.TemporaryDirectory() as home, \
            tempfile.TemporaryDirectory() as directory:
        problems.append(terminal_problem(session, home, directory))
        problems.append(script_problem(script, session, program, directory))
    return ["%s: %s" % (manual, problem) for problem in problems if problem]


def run_session(command: list, prompted: list, typed: list, home: str,
                directory: str, before_first=b"", never_shown=()) -> bytes:
    """Types the session at a terminal of 80 columns, each line after its
    prompt, and gives what it showed; `before_first` is typed once the
    first prompt is drawn, before its line, and what it shows must hold
    nothing of `never_shown`."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    environment = dict(os.environ, HOME=home)
    environment.pop("RLWRAP_HOME", None)  # the editor's history: in HOME
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                               cwd=directory, start_new_session=True,
                               env=environment)
    os.close(slave)
    shown = b""
    try:
        for prompt, line in zip(prompted, typed):
            # A line typed before its prompt is drawn would be drawn in
            # another order: wait for the prompt, then for quiet.
            deadline = time.monotonic() + TIMEOUT
            shown += read_until_quiet(master)
            while not drawn(shown).endswith(prompt):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise SessionError(
                        "the prompt %r did not come within %d s, before %r "
                        "was typed; the screen:\n%s" % (
                            prompt, TIMEOUT, line,
                            drawn(shown).decode(errors="replace")))
                shown += read_until_quiet(master)
            if before_first:
                os.write(master, before_first)
                answer = read_until_quiet(master)
                offered = [text for text in never_shown if text in answer]
                if offered:
                    raise SessionError("%r, typed at the first prompt, "
                                       "offered %r" % (before_first, offered))
                shown += answer
                before_first = b""
            os.write(master, line + b"\r")
        deadline = time.monotonic() + TIMEOUT
        while process.poll() is None and time.monotonic() < deadline:
            shown += read_until_quiet(master)
        if process.poll() is None:
            raise SessionError("the session did not end after EXIT")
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


def editor_problems(command: list) -> list:
    """What is wrong with the session under the README's editor, which
    starts with a history file in HOME: its screen, what it offered of
    that file, and the files that it left holding a typed value."""
    with tempfile.TemporaryDirectory() as home, \
            tempfile.TemporaryDirectory() as directory:
        history = os.path.join(home, ".%s_history"
                               % os.path.basename(command[-1]))
        with open(history, "wb") as file:
            file.write(b"".join(line + b"\n" for line in REMEMBERED))
        try:
            shown = run_session(command, PROMPTED, TYPED, home, directory,
                                before_first=UP, never_shown=REMEMBERED)
        except SessionError as error:
            return [str(error)]
        screen = drawn(shown)
        if screen != EXPECTED_SCREEN:
            return ["the session's screen is not what was typed and "
                    "answered:\n"
                    + stream_diff("the screen", screen, EXPECTED_SCREEN)]
        held = files_holding_values(home, directory)
    return ["kept typed values:\n" + "\n".join(held)] if held else []


def main() -> int:
    parser = cli.ArgumentParser(
        prog="line_editor_test.py",
        description="Checks that the README's line editor shows the "
        "session as typed, offers no history of a file and keeps no typed "
        "value in one, and that the manual's examples show what the "
        "program does.")
    parser.add_argument("program", metavar="PHONEBOOK", type=phonebook_program,
                        help="the phonebook program to run")
    parser.add_argument("readme", metavar="README", nargs="?",
                        type=cli.existing_file, default=README,
                        help="the README that names the command (default: "
                        "the project's)")
    parser.add_argument("manual", metavar="MANUAL", nargs="?",
                        type=cli.existing_file, default=MANUAL,
                        help="the manual page, whose EXAMPLES are run "
                        "(default: the project's)")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    command = documented_command(options.readme)
    problems = manual_problems(program, options.manual)
    for problem in problems:
        print("line_editor_test: " + problem, file=sys.stderr)
    if problems:
        return 1
    print("line_editor_test: the manual's examples show what the program does")
    if shutil.which(command[0]) is None:
        sys.stdout.writelines(cli.skip_lines(
            [("line_editor_test", "%s is not installed" % command[0])]))
        return 77
    problems = editor_problems(command + [program])
    for problem in problems:
        print("line_editor_test: %s: %s" % (" ".join(command), problem),
              file=sys.stderr)
    if problems:
        return 1
    print("line_editor_test: %s offered no history of a file and kept no "
          "typed value in one" % " ".join(command))
    return 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
