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
        "ninth and tenth add into a full book",
        b"".join(add(name, b"x", b"x", b"x", b"x") for name in (b"A", b"B", b"C", b"D", b"E", b"F", b"G", b"H", b"I", b"J"))
        + b"EXIT\n",
        (COMMAND + FIELDS) * 10 + COMMAND,
    ),
]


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
    def test_each_prompt_arrives_before_the_program_waits(self) -> None:
        with subprocess.Popen(
            [PHONEBOOK], stdin=subprocess.PIPE, stdout=subprocess.PIPE
        ) as process:
            try:
                self.assertEqual(read_exactly(process.stdout, COMMAND), COMMAND)
                process.stdin.write(b"ADD\n")
                process.stdin.flush()
                self.assertEqual(
                    read_exactly(process.stdout, b"first_name: "), b"first_name: "
                )
                process.stdin.close()
                self.assertEqual(process.wait(TIMEOUT), 0)
            finally:
                process.kill()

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
