#!/usr/bin/env python3
"""End-to-end tests of the phonebook binary.

Each case feeds the real program a standard input and compares its standard
output, standard error and exit status byte for byte.

usage: console_test.py PHONEBOOK [unittest options]
"""

import os
import select
import subprocess
import sys
import time
import unittest
from typing import NamedTuple

PHONEBOOK = ""
TIMEOUT = 20

COMMAND = b"command: "
FIELDS = b"first_name: last_name: nickname: phone_number: darkest_secret: "
NOT_FOUND = b"Command not found\n"


def add(*values: bytes) -> bytes:
    """The input lines of one ADD with the given answers."""
    return b"ADD\n" + b"".join(value + b"\n" for value in values)


JANE = add(b"Jane", b"Doe", b"JD", b"555 01 23", b"shy")
BART = add(
    b"Bartholomew-Quincy",
    b"Underhillsworth",
    b"Bart",
    b"+1 555 01 23 45 67",
    b"fears thunderstorms",
)
HEADER = b"     index|first name|last name |nickname  |phone num.|darkest s.\n"
JANE_ROW = b"      Jane|       Doe|        JD| 555 01 23|       shy\n"
BART_ROW = b"Bartholom.|Underhill.|      Bart|+1 555 01.|fears thu.\n"
JANE_RECORD = b"      Jane|       Doe|        JD| 555 01 23|       shy|\n"
BART_RECORD = (
    b"Bartholomew-Quincy|Underhillsworth|      Bart|"
    b"+1 555 01 23 45 67|fears thunderstorms|\n"
)
INDEX = b"index: "
# Jane at index 0, Bart at index 1, then SEARCH: the listing both cases share.
TWO = JANE + BART + b"SEARCH\n"
TWO_LISTING = (
    (COMMAND + FIELDS) * 2
    + COMMAND
    + HEADER
    + b"         0|"
    + JANE_ROW
    + b"         1|"
    + BART_ROW
)


def letters(names: bytes) -> list:
    return [bytes([letter]) for letter in names]


LETTERS = letters(b"ABCDEFGHIJ")


def add_named(name: bytes) -> bytes:
    return add(name, name, name, name, name)


def row(index: int, name: bytes) -> bytes:
    """A listing row of a contact whose five values are all `name`."""
    return b"%10d|" % index + b"|".join([b"%10s" % name] * 5) + b"\n"


def record(name: bytes) -> bytes:
    """The complete record of a contact whose five values are all `name`."""
    return b"%10s|" % name * 5 + b"\n"


class Case(NamedTuple):
    name: str
    stdin: bytes
    stdout: bytes
    stderr: bytes = b""
    status: int = 0


CASES = [
    Case("add then exit", JANE + b"EXIT\n", COMMAND + FIELDS + COMMAND),
    Case("exit at once", b"EXIT\n", COMMAND),
    Case("empty input ends like exit", b"", COMMAND),
    Case("end of input at the command prompt", JANE, COMMAND + FIELDS + COMMAND),
    Case("lines after exit are not read", b"EXIT\nbogus\nADD\n", COMMAND),
    Case(
        "empty answer asks again",
        add(b"Jane", b"Doe", b"", b"", b"JD", b"555 01 23", b"shy") + b"EXIT\n",
        COMMAND
        + b"first_name: last_name: nickname: nickname: nickname: "
        + b"phone_number: darkest_secret: "
        + COMMAND,
    ),
    Case(
        "blank answers are kept",
        add(b" ", b"\t", b"  ", b" ", b" ") + b"EXIT\n",
        COMMAND + FIELDS + COMMAND,
    ),
    Case(
        "non-commands",
        b"\nadd\nAdd\nADD \n ADD\nEXIT \nexit\nSEARCH \nADDX\nEXIT\n",
        COMMAND * 10,
        NOT_FOUND * 9,
    ),
    Case(
        "end of input after the first field prompt",
        b"ADD\n",
        COMMAND + b"first_name: ",
    ),
    Case(
        "end of input in the middle of an entry",
        b"ADD\nJane\nDoe\n",
        COMMAND + b"first_name: last_name: nickname: ",
    ),
    Case(
        "end of input while an empty answer is re-asked",
        b"ADD\nJane\n\n",
        COMMAND + b"first_name: last_name: last_name: ",
    ),
    Case("last line without a line end", b"bogus\nEXIT", COMMAND * 2, NOT_FOUND),
    Case(
        "last answer without a line end completes the contact",
        b"ADD\nJane\nDoe\nJD\n555 01 23\nshy",
        COMMAND + FIELDS + COMMAND,
    ),
    Case(
        "search shows the listing, re-asks a bad index, prints the record",
        JANE + b"SEARCH\n7\n0\nEXIT\n",
        COMMAND + FIELDS + COMMAND + HEADER + b"         0|" + JANE_ROW
        + INDEX * 2 + JANE_RECORD + COMMAND,
    ),
    Case(
        "long values are cut in the row and whole in the record",
        TWO + b"1\nEXIT\n",
        TWO_LISTING + INDEX + BART_RECORD + COMMAND,
    ),
    Case("search on an empty book", b"SEARCH\nEXIT\n", COMMAND + HEADER + COMMAND),
    Case(
        "search on an empty book reads no index",
        b"SEARCH\n0\n",
        COMMAND + HEADER + COMMAND + COMMAND,
        NOT_FOUND,
    ),
    Case(
        "a search changes nothing in the book",
        JANE + b"SEARCH\n0\nSEARCH\n0\n",
        COMMAND + FIELDS + (COMMAND + HEADER + b"         0|" + JANE_ROW
                            + INDEX + JANE_RECORD) * 2 + COMMAND,
    ),
    Case(
        "end of input at the index prompt",
        JANE + b"SEARCH\n",
        COMMAND + FIELDS + COMMAND + HEADER + b"         0|" + JANE_ROW + INDEX,
    ),
    Case(
        "end of input after a rejected index",
        JANE + b"SEARCH\n5\n\n",
        COMMAND + FIELDS + COMMAND + HEADER + b"         0|" + JANE_ROW
        + INDEX * 3,
    ),
    Case(
        "ninth and tenth add shift the full book",
        b"".join(add_named(name) for name in LETTERS) + b"SEARCH\n7\nEXIT\n",
        (COMMAND + FIELDS) * 10 + COMMAND + HEADER
        + b"".join(row(index, name) for index, name in enumerate(letters(b"JIABCDEF")))
        + INDEX + record(b"F") + COMMAND,
    ),
]

# Answers to the index prompt with Jane at 0 and Bart at 1: each line of an
# answer list but the last is rejected; the last names the expected contact.
INDEX_ANSWERS = [
    ("letters only give 0", [b"abc"], JANE_RECORD),
    ("leading blanks are skipped", [b"  1"], BART_RECORD),
    ("white space of every kind is skipped", [b"\t\v\f\r 1"], BART_RECORD),
    ("trailing characters are ignored", [b"1x"], BART_RECORD),
    ("a plus sign is accepted", [b"+1"], BART_RECORD),
    ("a negative index is rejected", [b"-1", b"1"], BART_RECORD),
    ("an index equal to len is rejected", [b"2", b"0"], JANE_RECORD),
    ("far above the 32-bit range", [b"99999999999", b"1"], BART_RECORD),
    ("far below the 32-bit range", [b"-99999999999", b"1"], BART_RECORD),
    ("just beyond the 32-bit range", [b"4294967296", b"-4294967296", b"0"],
     JANE_RECORD),
    ("an empty answer asks again", [b"", b"1"], BART_RECORD),
]

for name, answers, record in INDEX_ANSWERS:
    CASES.append(
        Case(
            "index: " + name,
            TWO + b"".join(answer + b"\n" for answer in answers) + b"EXIT\n",
            TWO_LISTING + INDEX * len(answers) + record + COMMAND,
        )
    )


def run(stdin: bytes, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(
        [PHONEBOOK], input=stdin, capture_output=True, timeout=TIMEOUT, **kwargs
    )


class ConsoleTest(unittest.TestCase):
    maxDiff = 4000

    def check(self, case: Case) -> None:
        result = run(case.stdin)
        self.assertEqual(result.stdout, case.stdout, "standard output")
        self.assertEqual(result.stderr, case.stderr, "standard error")
        self.assertEqual(result.returncode, case.status, "exit status")

    def test_cases(self) -> None:
        for case in CASES:
            with self.subTest(case.name):
                self.check(case)


def read_exactly(stream, expected: bytes, timeout: float = TIMEOUT) -> bytes:
    """Reads from a pipe until it holds as many bytes as `expected`."""
    received = b""
    deadline = time.monotonic() + timeout
    while len(received) < len(expected):
        remaining = deadline - time.monotonic()
        ready, _, _ = select.select([stream], [], [], max(remaining, 0))
        if not ready:
            break
        chunk = os.read(stream.fileno(), len(expected) - len(received))
        if not chunk:
            break
        received += chunk
    return received


class InteractiveTest(unittest.TestCase):
    def converse(self, steps) -> None:
        """Plays a dialogue over pipes that stay open: for each step, waits
        until the expected output has arrived, then sends the next line."""
        with subprocess.Popen(
            [PHONEBOOK], stdin=subprocess.PIPE, stdout=subprocess.PIPE
        ) as process:
            try:
                for expected, line in steps:
                    self.assertEqual(read_exactly(process.stdout, expected), expected)
                    process.stdin.write(line)
                    process.stdin.flush()
                process.stdin.close()
                self.assertEqual(process.stdout.read(), b"")
                self.assertEqual(process.wait(TIMEOUT), 0)
            finally:
                process.kill()

    def test_each_prompt_arrives_before_the_program_waits(self) -> None:
        self.converse(
            [
                (COMMAND, b"ADD\n"),
                (b"first_name: ", b"Jane\n"),
                (b"last_name: ", b"Doe\n"),
                (b"nickname: ", b"\n"),
                (b"nickname: ", b"JD\n"),
                (b"phone_number: ", b"555 01 23\n"),
                (b"darkest_secret: ", b"shy\n"),
                (COMMAND, b"SEARCH\n"),
                (HEADER + b"         0|" + JANE_ROW + INDEX, b"3\n"),
                (INDEX, b"0\n"),
                (JANE_RECORD + COMMAND, b"EXIT\n"),
            ]
        )

    def test_merged_streams_keep_their_order(self) -> None:
        result = subprocess.run(
            [PHONEBOOK],
            input=b"bogus\nEXIT\n",
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=TIMEOUT,
        )
        self.assertEqual(result.stdout, COMMAND + NOT_FOUND + COMMAND)
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    PHONEBOOK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
