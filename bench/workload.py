#!/usr/bin/env python3
"""Deterministic scripts for timing phonebook, each with the exact standard
output and standard error that it must produce.

    workload.py KIND COMMANDS PREFIX [--input-only]

writes PREFIX.in, PREFIX.out and PREFIX.err (only PREFIX.in with
--input-only, for runs too large to keep the output of). KIND is one of:
  add     COMMANDS ADDs of short distinct values (up to 7 bytes), then EXIT
  search  eight ADDs, then COMMANDS times SEARCH and a valid index, then EXIT
  mixed   COMMANDS command lines in cycles of twenty: eight ADDs (half of
          them with an empty answer), eleven SEARCHes (some with rejected
          indexes) and one line that is no command, so that one line in
          twenty goes to standard error; the last line has no line end
  errors  COMMANDS command lines cycling through ADD (with an empty answer),
          SEARCH (with rejected indexes), a non-command and an empty line:
          half of the lines go to standard error, and each costs a flush;
          the last line has no line end
The expected output comes from a small model of the program's dialogue.
"""

import sys

COMMAND = b"command: "
PROMPTS = [b"first_name: ", b"last_name: ", b"nickname: ", b"phone_number: ",
           b"darkest_secret: "]
HEADER = b"     index|first name|last name |nickname  |phone num.|darkest s.\n"
NOT_FOUND = b"Command not found\n"


def cell(value: bytes) -> bytes:
    if len(value) > 10:
        value = value[:9] + b"."
    return value.rjust(10)


class Discard(list):
    def append(self, _) -> None:
        pass


class Model:
    """The dialogue's expected bytes, built from the answers it is fed."""

    def __init__(self, record_output: bool = True) -> None:
        self.book = []
        self.stdin = []
        self.stdout = [] if record_output else Discard()
        self.stderr = [] if record_output else Discard()

    def command(self, line: bytes) -> None:
        self.stdout.append(COMMAND)
        self.stdin.append(line + b"\n")

    def add(self, values, empty_answer_at=None) -> None:
        self.command(b"ADD")
        for field, (prompt, value) in enumerate(zip(PROMPTS, values)):
            if field == empty_answer_at:
                self.stdout.append(prompt)
                self.stdin.append(b"\n")
            self.stdout.append(prompt)
            self.stdin.append(value + b"\n")
        if len(self.book) == 8:
            self.book.pop()
            self.book.insert(0, values)
        else:
            self.book.append(values)

    def search(self, rejected, index: int) -> None:
        self.command(b"SEARCH")
        self.stdout.append(HEADER)
        for number, values in enumerate(self.book):
            self.stdout.append(b"%10d|" % number + b"|".join(map(cell, values)) + b"\n")
        if not self.book:
            return
        for answer in rejected + [b"%d" % index]:
            self.stdout.append(b"index: ")
            self.stdin.append(answer + b"\n")
        self.stdout.append(b"".join(value.rjust(10) + b"|" for value in self.book[index]) + b"\n")

    def non_command(self, line: bytes) -> None:
        self.command(line)
        self.stderr.append(NOT_FOUND)

    def exit(self, line_end: bool = True) -> None:
        self.command(b"EXIT")
        if not line_end:
            self.stdin[-1] = b"EXIT"


def short_values(number: int):
    return [b"f%d" % number, b"l%d" % number, b"n%d" % number,
            b"%d" % number, b"s%d" % number]


def values(number: int):
    """Values of the length people type, one of them cut in the listing."""
    return [b"first%d" % number, b"last%d" % number, b"nick%d" % number,
            b"555 %07d" % number, b"secret number %d" % number]


def rejected_indexes(model: Model):
    """Answers that name no contact: negative, beyond 32 bits, one too far."""
    return [b"-1", b"99999999999", b"%d" % len(model.book)]


def build(kind: str, commands: int, record_output: bool = True) -> Model:
    model = Model(record_output)
    if kind == "add":
        for number in range(commands):
            model.add(short_values(number))
    elif kind == "search":
        for number in range(8):
            model.add(values(number))
        for number in range(commands):
            model.search([], number % 8)
    elif kind == "mixed":
        for number in range(commands):
            step = number % 20
            if step < 8:
                empty_at = number % 5 if step % 2 == 0 else None
                model.add(values(number), empty_answer_at=empty_at)
            elif step < 19:
                model.search(rejected_indexes(model) if step % 3 == 0 else [],
                             number % len(model.book))
            else:
                model.non_command(b"search" if number % 40 < 20 else b"")
    elif kind == "errors":
        for number in range(commands):
            step = number % 4
            if step == 0:
                model.add(values(number), empty_answer_at=number % 5)
            elif step == 1:
                model.search(rejected_indexes(model), number % len(model.book))
            elif step == 2:
                model.non_command(b"search")
            else:
                model.non_command(b"")
    else:
        raise SystemExit("unknown workload: " + kind)
    model.exit(line_end=kind not in ("mixed", "errors"))
    return model


def write(kind: str, commands: int, prefix: str, input_only: bool = False) -> None:
    model = build(kind, commands, record_output=not input_only)
    files = [("in", model.stdin)]
    if not input_only:
        files += [("out", model.stdout), ("err", model.stderr)]
    for suffix, parts in files:
        with open("%s.%s" % (prefix, suffix), "wb") as file:
            file.write(b"".join(parts))


def main() -> None:
    kind, commands, prefix = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    write(kind, commands, prefix, "--input-only" in sys.argv[4:])


if __name__ == "__main__":
    main()
