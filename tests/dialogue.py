#!/usr/bin/env python3
"""A model of phonebook's dialogue, and deterministic scripts for timing it,
each with the exact standard output and standard error it must produce.

    dialogue.py KIND COMMANDS PREFIX

writes PREFIX.in, PREFIX.out and PREFIX.err. KIND is one of:
  add     COMMANDS ADDs of short distinct values (up to 7 bytes), then EXIT
  search  eight ADDs, then COMMANDS times SEARCH and a valid index, then EXIT
  mixed   COMMANDS command lines in cycles of twenty: eight ADDs (half of
          them with an empty answer), eleven SEARCHes (some with rejected
          indexes) and one line that is no command, so that one command
          line in twenty goes to standard error; the last line has no line
          end
  errors  COMMANDS command lines cycling through ADD (with an empty answer),
          SEARCH (with rejected indexes), a non-command and an empty line:
          half of the command lines go to standard error, and each costs a
          flush;
          the last line has no line end

`run(script).outputs()` gives what the program must write for any standard
input.
"""

import os
import sys

sys.dont_write_bytecode = True  # running it leaves the tree clean
import cli  # noqa: E402

WORKLOADS = ("add", "search", "mixed", "errors")
COMMAND = b"command: "
PROMPTS = [b"first_name: ", b"last_name: ", b"nickname: ", b"phone_number: ",
           b"darkest_secret: "]
INDEX = b"index: "
HEADER = b"     index|first name|last name |nickname  |phone num.|darkest s.\n"
NOT_FOUND = b"Command not found\n"
WIDTH = 10  # bytes of every cell of the listing
CAPACITY = 8
INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1


def cell(value: bytes) -> bytes:
    if len(value) > WIDTH:
        value = value[:WIDTH - 1] + b"."
    return value.rjust(WIDTH)


def parse_index(answer: bytes) -> int:
    """atoi's reading of an answer, saturated at the int32 bounds."""
    text = answer.lstrip(b" \t\n\v\f\r")
    sign = -1 if text[:1] == b"-" else 1
    if text[:1] in (b"-", b"+"):
        text = text[1:]
    digits = len(text) - len(text.lstrip(b"0123456789"))
    value = sign * int(text[:digits]) if digits else 0
    return max(INT32_MIN, min(INT32_MAX, value))


class Discard(list):
    def append(self, _) -> None:
        pass


class Dialogue:
    """The program's state, fed its input one line at a time; `stdout` and
    `stderr` collect the bytes it must write, and `book` its contacts."""

    def __init__(self, record_output: bool = True) -> None:
        self.book = []
        self.stdout = [] if record_output else Discard()
        self.stderr = [] if record_output else Discard()
        self.entry = None  # the answers so far while a contact is entered
        self.at_index = False
        self.ended = False
        self.stdout.append(COMMAND)

    def outputs(self):
        """Standard output, standard error and exit status so far."""
        return b"".join(self.stdout), b"".join(self.stderr), 0

    def feed(self, line: bytes) -> None:
        if self.ended:
            return
        if self.entry is not None:
            self.answer_field(line)
        elif self.at_index:
            self.answer_index(line)
        else:
            self.run_command(line)

    def run_command(self, line: bytes) -> None:
        if line == b"ADD":
            self.entry = []
            self.stdout.append(PROMPTS[0])
        elif line == b"SEARCH":
            self.stdout.append(HEADER)
            for number, values in enumerate(self.book):
                self.stdout.append(
                    b"%*d|" % (WIDTH, number) + b"|".join(map(cell, values)) + b"\n")
            self.at_index = bool(self.book)
            self.stdout.append(INDEX if self.book else COMMAND)
        elif line == b"EXIT":
            self.ended = True
        else:
            self.stderr.append(NOT_FOUND)
            self.stdout.append(COMMAND)

    def answer_field(self, line: bytes) -> None:
        if line:
            self.entry.append(line)
        if len(self.entry) < len(PROMPTS):
            self.stdout.append(PROMPTS[len(self.entry)])
            return
        if len(self.book) == CAPACITY:
            self.book.pop()
            self.book.insert(0, self.entry)
        else:
            self.book.append(self.entry)
        self.entry = None
        self.stdout.append(COMMAND)

    def answer_index(self, line: bytes) -> None:
        index = parse_index(line) if line else -1
        if not 0 <= index < len(self.book):
            self.stdout.append(INDEX)
            return
        self.stdout.append(
            b"".join(value.rjust(WIDTH) + b"|" for value in self.book[index]) + b"\n")
        self.at_index = False
        self.stdout.append(COMMAND)


def lines_of(script: bytes) -> list:
    """The lines a reader gets: a last line without a line end counts."""
    lines = script.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def run(script: bytes) -> Dialogue:
    """The dialogue once it has read all of `script`."""
    dialogue = Dialogue()
    for line in lines_of(script):
        dialogue.feed(line)
    return dialogue


class Script:
    """A workload's input, each line fed to the model as it is written."""

    def __init__(self, record_output: bool = True) -> None:
        self.dialogue = Dialogue(record_output)
        self.stdin = []

    @property
    def book(self) -> list:
        return self.dialogue.book

    def line(self, text: bytes) -> None:
        self.stdin.append(text + b"\n")
        self.dialogue.feed(text)

    def add(self, values, empty_answer_at=None) -> None:
        self.line(b"ADD")
        for field, value in enumerate(values):
            if field == empty_answer_at:
                self.line(b"")
            self.line(value)

    def search(self, rejected, index: int) -> None:
        self.line(b"SEARCH")
        if self.book:
            for answer in rejected + [b"%d" % index]:
                self.line(answer)

    def exit(self, line_end: bool = True) -> None:
        self.line(b"EXIT")
        if not line_end:
            self.stdin[-1] = b"EXIT"


def short_values(number: int):
    return [b"f%d" % number, b"l%d" % number, b"n%d" % number,
            b"%d" % number, b"s%d" % number]


def values(number: int):
    """Values of the length people type, one of them cut in the listing."""
    return [b"first%d" % number, b"last%d" % number, b"nick%d" % number,
            b"555 %07d" % number, b"secret number %d" % number]


def rejected_indexes(script: Script):
    """Answers that name no contact: negative, beyond 32 bits, one too far."""
    return [b"-1", b"99999999999", b"%d" % len(script.book)]


def build(kind: str, commands: int, record_output: bool = True) -> Script:
    script = Script(record_output)
    if kind == "add":
        for number in range(commands):
            script.add(short_values(number))
    elif kind == "search":
        for number in range(8):
            script.add(values(number))
        for number in range(commands):
            script.search([], number % 8)
    elif kind == "mixed":
        for number in range(commands):
            step = number % 20
            if step < 8:
                empty_at = number % 5 if step % 2 == 0 else None
                script.add(values(number), empty_answer_at=empty_at)
            elif step < 19:
                script.search(rejected_indexes(script) if step % 3 == 0 else [],
                              number % len(script.book))
            else:
                script.line(b"search" if number % 40 < 20 else b"")
    elif kind == "errors":
        for number in range(commands):
            step = number % 4
            if step == 0:
                script.add(values(number), empty_answer_at=number % 5)
            elif step == 1:
                script.search(rejected_indexes(script), number % len(script.book))
            elif step == 2:
                script.line(b"search")
            else:
                script.line(b"")
    else:
        raise SystemExit("unknown workload: " + kind)
    script.exit(line_end=kind not in ("mixed", "errors"))
    return script


def write(kind: str, commands: int, prefix: str, input_only: bool = False) -> None:
    script = build(kind, commands, record_output=not input_only)
    files = [("in", script.stdin)]
    if not input_only:
        files += [("out", script.dialogue.stdout), ("err", script.dialogue.stderr)]
    for suffix, parts in files:
        with open("%s.%s" % (prefix, suffix), "wb") as file:
            file.write(b"".join(parts))


def count(text: str) -> int:
    if not text.isdigit():
        raise cli.argparse.ArgumentTypeError("not a count of commands: %r" % text)
    return int(text)


def prefix(path: str) -> str:
    """argparse's type of PREFIX: the folder of its files must be there."""
    if not os.path.isdir(os.path.dirname(os.path.abspath(path))):
        raise cli.argparse.ArgumentTypeError("no folder to write %s.in in"
                                             % path)
    return path


def main() -> int:
    parser = cli.ArgumentParser(
        prog="dialogue.py",
        description="Writes a workload's standard input, and the standard "
        "output and standard error that the program must write for it.")
    parser.add_argument("kind", metavar="KIND", choices=WORKLOADS,
                        help="the workload: %s" % ", ".join(WORKLOADS))
    parser.add_argument("commands", metavar="COMMANDS", type=count,
                        help="how many commands")
    parser.add_argument("prefix", metavar="PREFIX", type=prefix,
                        help="writes PREFIX.in, PREFIX.out and PREFIX.err")
    options = parser.parse_args()
    write(options.kind, options.commands, options.prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
