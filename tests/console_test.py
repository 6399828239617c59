#!/usr/bin/env python3
"""End-to-end tests of the phonebook binary.

Each case feeds the real program a standard input and compares its standard
output, standard error and exit status byte for byte.

usage: console_test.py [--wrapper COMMAND] [--sanitized]
                       [--write-returns-zero LIBRARY] PHONEBOOK
                       [unittest options]

--wrapper runs the program under another one, such as valgrind, that must
stay silent and keep the program's exit status when nothing is wrong.
--sanitized says that the program was built with AddressSanitizer.
--write-returns-zero names a library that, preloaded into the program, makes
every write(2) to standard output return 0.
"""

import argparse
import ctypes
import errno
import os
import pty
import resource
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from typing import NamedTuple, Optional, Union

PHONEBOOK = [""]
TIMEOUT = 20
# Why a memory limit or a preloaded library cannot apply to the program as
# it runs here, or "" when it can (set from the command line).
NO_MEMORY_LIMIT = [""]
NO_PRELOAD = [""]
WRITE_RETURNS_ZERO = [""]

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
    """One run: `stdin` is the bytes to feed, or CLOSED, or a path to read.
    `stdout_to` is None to capture standard output, or CLOSED, or FILE for a
    new regular file whose contents are then compared with `stdout`, or a
    path to write it to (then `stdout` must be empty). `merged` sends
    standard error to the same pipe as standard output (then `stderr` must
    be empty). The child sets the soft `limits`, a list of (resource, value),
    and ignores the `ignored` signals before it starts the program; a
    `preload` case runs it with the library that makes writes return 0, and
    a `stdin_file` case reads its bytes from a regular file, not a pipe.
    Some checkers rule out a memory limit or a preloaded library: such a
    case is then skipped (see NO_MEMORY_LIMIT and NO_PRELOAD)."""

    name: str
    stdin: Union[bytes, str]
    stdout: bytes
    stderr: bytes = b""
    status: int = 0
    stdout_to: Optional[str] = None
    merged: bool = False
    limits: tuple = ()
    ignored: tuple = ()
    preload: bool = False
    stdin_file: bool = False

    def reason_to_skip(self) -> str:
        if self.preload and NO_PRELOAD[0]:
            return NO_PRELOAD[0]
        if any(limit == resource.RLIMIT_AS for limit, _ in self.limits):
            return NO_MEMORY_LIMIT[0]
        return ""


CLOSED = "closed"
FILE = "file"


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
        "blank answers are accepted at once",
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

for name, answers, expected_record in INDEX_ANSWERS:
    CASES.append(
        Case(
            "index: " + name,
            TWO + b"".join(answer + b"\n" for answer in answers) + b"EXIT\n",
            TWO_LISTING + INDEX * len(answers) + expected_record + COMMAND,
        )
    )


def one_value_contact(value: bytes) -> bytes:
    return add(value, b"Doe", b"JD", b"555 01 23", b"shy")


def listing_of_one(cell: bytes, value: bytes) -> bytes:
    """Output of ADD of `value` as first name, SEARCH and index 0."""
    return (
        COMMAND + FIELDS + COMMAND + HEADER + b"         0|" + cell
        + JANE_ROW[10:] + INDEX + b"%10s" % value + JANE_RECORD[10:]
    )


HUGE = b"x" * (10 << 20)
WRITE_ERROR = b"phonebook: write error: "

for name, value, cell in [
    ("a NUL byte inside a value", b"Ja\0ne", b"     Ja\0ne"),
    ("invalid UTF-8 is kept", b"\xff\xfe\x80", b"       \xff\xfe\x80"),
    ("a multibyte character cut by the listing",
     b"12345678\xc3\xa9x", b"12345678\xc3."),
    ("a value of only blanks", b"   ", b" " * 10),
    ("a value keeps its carriage return", b"Jane\r", b"     Jane\r"),
    ("a 10 MiB value", HUGE, b"xxxxxxxxx."),
]:
    CASES.append(
        Case(name, one_value_contact(value) + b"SEARCH\n0\nEXIT\n",
             listing_of_one(cell, value) + COMMAND)
    )

CASES += [
    Case("a NUL byte makes no command", b"ADD\0\n\0\nEXIT\0\nEXIT\n",
         COMMAND * 4, NOT_FOUND * 3),
    Case("CRLF line ends make no command", b"ADD\r\nSEARCH\r\nEXIT\r\nEXIT\n",
         COMMAND * 4, NOT_FOUND * 3),
    Case("a 10 MiB command", HUGE + b"\nEXIT\n", COMMAND * 2, NOT_FOUND),
    Case("standard input from /dev/null", "/dev/null", COMMAND),
    Case("standard input closed", CLOSED, COMMAND),
    Case("standard input is a directory", "/", COMMAND),
    Case(
        "standard output full",
        JANE + b"SEARCH\n0\nEXIT\n",
        b"",
        WRITE_ERROR + b"No space left on device\n",
        1,
        stdout_to="/dev/full",
    ),
    Case(
        "standard output closed",
        JANE + b"SEARCH\n0\nEXIT\n",
        b"",
        WRITE_ERROR + b"Bad file descriptor\n",
        1,
        stdout_to=CLOSED,
    ),
    Case(
        "a book shifted many times keeps the last eight",
        b"".join(add_named(b"%d" % n) for n in range(100)) + b"SEARCH\n7\n",
        (COMMAND + FIELDS) * 100 + COMMAND + HEADER
        + b"".join(row(index, b"%d" % (99 - index)) for index in range(8))
        + INDEX + record(b"92") + COMMAND,
    ),
]

MEMORY_EXHAUSTED = b"phonebook: memory exhausted\n"
# Five values of 12 MiB: reading them fits in 125 MiB of address space,
# their complete record does not, and the listing and prompts before it are
# still buffered when that allocation fails. They come from a file: how much
# each line grows by depends on the size of the reads, which over a pipe
# depends on timing.
BIG = b"x" * (12 << 20)

CASES += [
    Case(
        "memory runs out while reading an endless line",
        "/dev/zero",
        COMMAND,
        MEMORY_EXHAUSTED,
        1,
        limits=((resource.RLIMIT_AS, 200 << 20),),
    ),
    Case(
        "memory runs out with output buffered",
        add(BIG, BIG, BIG, BIG, BIG) + b"SEARCH\n0\nEXIT\n",
        COMMAND + FIELDS + COMMAND + HEADER + b"         0|"
        + b"|".join([b"xxxxxxxxx."] * 5) + b"\n" + INDEX,
        MEMORY_EXHAUSTED,
        1,
        limits=((resource.RLIMIT_AS, 125 << 20),),
        stdin_file=True,
    ),
    Case(
        "a whole session on a 16 KiB stack",
        JANE + b"SEARCH\n0\nEXIT\n",
        COMMAND + FIELDS + COMMAND + HEADER + b"         0|" + JANE_ROW
        + INDEX + JANE_RECORD + COMMAND,
        limits=((resource.RLIMIT_STACK, 16 << 10),),
    ),
    Case(
        "a write that makes no progress is a failure",
        JANE + b"SEARCH\n0\nEXIT\n",
        b"",
        WRITE_ERROR + b"No space left on device\n",
        1,
        preload=True,
    ),
    Case(
        "merged streams keep their order with lines read ahead",
        b"bogus\nbogus\nEXIT\n",
        COMMAND + NOT_FOUND + COMMAND + NOT_FOUND + COMMAND,
        merged=True,
    ),
    # Each message flushes the prompt before it: the twelfth prompt is cut
    # at the 100-byte limit, and no line after that one is acted on.
    Case(
        "no line is acted on once output has failed",
        b"bogus\n" * 50,
        (COMMAND * 12)[:100],
        NOT_FOUND * 12 + WRITE_ERROR + b"File too large\n",
        1,
        stdout_to=FILE,
        limits=((resource.RLIMIT_FSIZE, 100),),
        ignored=(signal.SIGXFSZ,),
    ),
]

# The end of input at each of the five field prompts ends the run there, with
# nothing more written.
for answered in range(5):
    prompts = FIELDS.split(b" ")
    CASES.append(
        Case(
            "end of input at field prompt %d" % (answered + 1),
            b"ADD\n" + b"x\n" * answered,
            COMMAND + b" ".join(prompts[: answered + 1]) + b" ",
        )
    )


def close_quietly(fds) -> None:
    """Closes each of `fds` that is open (in CI, standard input may not be)."""
    for fd in fds:
        try:
            os.close(fd)
        except OSError:
            pass


# personality(2)'s flag that turns off address space randomisation.
ADDR_NO_RANDOMIZE = 0x0040000


def start_child(closed_fds, limits=(), ignored=()) -> None:
    """Prepares the child between fork and exec."""
    close_quietly(closed_fds)
    for limit, value in limits:
        if limit == resource.RLIMIT_STACK:
            # At exec the kernel moves the stack top down by a random few
            # KiB that count against the limit: under 16 KiB even cat then
            # fails about one start in a hundred. Without randomisation
            # every start has the same room.
            ctypes.CDLL(None).personality(ADDR_NO_RANDOMIZE)
        resource.setrlimit(limit, (value, resource.getrlimit(limit)[1]))
    for number in ignored:
        signal.signal(number, signal.SIG_IGN)


def run(case: Case) -> subprocess.CompletedProcess:
    """Runs the program as `case` says, standard error always captured."""
    streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
    opened_fds = []
    closed_fds = []
    if case.stdin == CLOSED:
        closed_fds.append(0)
    elif isinstance(case.stdin, str):
        # os.open, unlike open, also opens a directory.
        opened_fds.append(os.open(case.stdin, os.O_RDONLY))
        streams["stdin"] = opened_fds[-1]
    elif case.stdin_file:
        with tempfile.TemporaryFile() as script:
            script.write(case.stdin)
            script.flush()
            opened_fds.append(os.dup(script.fileno()))
        os.lseek(opened_fds[-1], 0, os.SEEK_SET)
        streams["stdin"] = opened_fds[-1]
    else:
        streams["input"] = case.stdin
    written = None
    if case.stdout_to == CLOSED:
        del streams["stdout"]
        closed_fds.append(1)
    elif case.stdout_to == FILE:
        written = tempfile.TemporaryFile()
        streams["stdout"] = written
    elif case.stdout_to is not None:
        opened_fds.append(os.open(case.stdout_to, os.O_WRONLY))
        streams["stdout"] = opened_fds[-1]
    if case.merged:
        streams["stderr"] = subprocess.STDOUT
    env = None
    if case.preload:
        env = dict(os.environ, LD_PRELOAD=WRITE_RETURNS_ZERO[0])
    try:
        result = subprocess.run(
            PHONEBOOK,
            timeout=TIMEOUT,
            env=env,
            preexec_fn=lambda: start_child(closed_fds, case.limits, case.ignored),
            **streams,
        )
        if written is not None:
            written.seek(0)
            result.stdout = written.read()
        return result
    finally:
        for fd in opened_fds:
            os.close(fd)
        if written is not None:
            written.close()


class ConsoleTest(unittest.TestCase):
    maxDiff = 4000

    def check(self, case: Case) -> None:
        result = run(case)
        self.assertEqual(result.stdout or b"", case.stdout, "standard output")
        self.assertEqual(result.stderr or b"", case.stderr, "standard error")
        self.assertEqual(result.returncode, case.status, "exit status")

    def test_cases(self) -> None:
        for case in CASES:
            with self.subTest(case.name):
                if case.reason_to_skip():
                    self.skipTest(case.reason_to_skip())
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


class Terminal:
    """The program on a pseudo-terminal, its three streams all on the tty."""

    def __init__(self, command) -> None:
        self.master, slave = pty.openpty()
        self.process = subprocess.Popen(
            command, stdin=slave, stdout=slave, stderr=slave, start_new_session=True
        )
        os.close(slave)
        self.text = b""
        self.typed_at = 0  # where the screen stood when keys were last typed

    def read_some(self, deadline: float) -> bool:
        ready, _, _ = select.select([self.master], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 4096)
        except OSError as error:  # Linux says EIO once the program has gone.
            if error.errno != errno.EIO:
                raise
            chunk = b""
        self.text += chunk
        return bool(chunk)

    def wait_for(self, prompt: bytes) -> bool:
        """Waits for `prompt` to end what appeared since the last keys."""
        deadline = time.monotonic() + TIMEOUT
        while not self.text[self.typed_at:].endswith(prompt):
            if not self.read_some(deadline):
                return False
        return True

    def type(self, keys: bytes) -> None:
        self.typed_at = len(self.text)
        os.write(self.master, keys)

    def wait_for_exit(self) -> int:
        deadline = time.monotonic() + TIMEOUT
        while self.read_some(deadline):
            pass
        return self.process.wait(TIMEOUT)

    def close(self) -> None:
        self.process.kill()
        self.process.wait()
        os.close(self.master)


class InteractiveTest(unittest.TestCase):
    def converse(self, steps, stdin=subprocess.PIPE, script=None) -> None:
        """Plays a dialogue over pipes that stay open: for each step, waits
        until the expected output has arrived, then sends the next lines.
        The lines go to the program's own stdin pipe, or to `script` when
        the caller gives the program the pipe's other end as `stdin`."""
        with subprocess.Popen(PHONEBOOK, stdin=stdin, stdout=subprocess.PIPE) as process:
            script = script or process.stdin
            try:
                for expected, line in steps:
                    self.assertEqual(read_exactly(process.stdout, expected), expected)
                    script.write(line)
                    script.flush()
                script.close()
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

    def leave_early(self, keep: int, **options):
        """Runs a long script, reads `keep` bytes of its output and closes
        the pipe; returns the exit status and what went to standard error."""
        with tempfile.TemporaryFile() as script:
            script.write((JANE + b"SEARCH\n0\n") * 20000)
            script.seek(0)
            with subprocess.Popen(
                PHONEBOOK,
                stdin=script,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                **options,
            ) as process:
                try:
                    self.assertEqual(len(process.stdout.read(keep)), keep)
                    process.stdout.close()
                    return process.wait(TIMEOUT), process.stderr.read()
                finally:
                    process.kill()

    def test_a_reader_that_leaves_ends_the_run_by_sigpipe(self) -> None:
        self.assertEqual(self.leave_early(20), (-signal.SIGPIPE, b""))

    def test_a_reader_that_leaves_while_sigpipe_is_ignored(self) -> None:
        """The write fails with EPIPE in the middle of the run instead."""
        ignore_sigpipe = lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        self.assertEqual(
            self.leave_early(100000, preexec_fn=ignore_sigpipe),
            (1, WRITE_ERROR + b"Broken pipe\n"),
        )

    def test_at_a_terminal(self) -> None:
        """Types each line once its prompt is on the screen; the terminal
        echoes what is typed and turns every line end into CR LF."""
        steps = [
            (b"command: ", b"ADD"),
            (b"first_name: ", b"Jane"),
            (b"last_name: ", b"Doe"),
            (b"nickname: ", b"JD"),
            (b"phone_number: ", b"555 01 23"),
            (b"darkest_secret: ", b"shy"),
            (b"command: ", b"bogus"),
            (b"command: ", b"SEARCH"),
            (b"index: ", b"0"),
            (b"command: ", b"EXIT"),
        ]
        screen = Terminal(PHONEBOOK)
        try:
            for prompt, line in steps:
                self.assertTrue(screen.wait_for(prompt), screen.text)
                screen.type(line + b"\n")
            self.assertEqual(screen.wait_for_exit(), 0)
        finally:
            screen.close()
        crlf = lambda text: text.replace(b"\n", b"\r\n")
        self.assertEqual(
            screen.text,
            b"command: ADD\r\nfirst_name: Jane\r\nlast_name: Doe\r\n"
            b"nickname: JD\r\nphone_number: 555 01 23\r\ndarkest_secret: shy\r\n"
            b"command: bogus\r\nCommand not found\r\ncommand: SEARCH\r\n"
            + crlf(HEADER + b"         0|" + JANE_ROW)
            + b"index: 0\r\n" + crlf(JANE_RECORD) + b"command: EXIT\r\n",
        )

    def test_lines_after_exit_are_left_for_the_next_reader(self) -> None:
        """With a file as standard input, what the program read ahead but did
        not use goes back, so `{ phonebook; cat; } < file` passes it on."""
        rest = b"".join(b"line %d after EXIT\n" % n for n in range(5000))
        with tempfile.TemporaryFile() as script:
            script.write(JANE + b"EXIT\n" + rest)
            script.seek(0)
            result = subprocess.run(
                ["sh", "-c", '"$@"; cat', "sh"] + PHONEBOOK,
                stdin=script,
                capture_output=True,
                timeout=TIMEOUT,
            )
        self.assertEqual(result.stdout, COMMAND + FIELDS + COMMAND + rest)
        self.assertEqual(result.returncode, 0)

    def test_no_part_of_a_line_is_acted_on_once_output_has_failed(self) -> None:
        """The reader takes the first prompt and leaves; then a line and the
        start of the next arrive in one piece. The flush before reading the
        rest of "EX" fails, and "EX" must not count as a last line."""
        ignore_sigpipe = lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        with subprocess.Popen(
            PHONEBOOK,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            preexec_fn=ignore_sigpipe,
        ) as process:
            try:
                self.assertEqual(read_exactly(process.stdout, COMMAND), COMMAND)
                process.stdout.close()
                process.stdin.write(b"bogus\nEX")
                process.stdin.close()
                self.assertEqual(process.wait(TIMEOUT), 1)
                self.assertEqual(
                    process.stderr.read(), NOT_FOUND + WRITE_ERROR + b"Broken pipe\n"
                )
            finally:
                process.kill()

    def test_standard_input_left_non_blocking(self) -> None:
        """A parent may share a pipe it set non-blocking: the program waits
        for each line instead of taking "not yet" for the end of input, and
        leaves the descriptor's flags as it found them."""
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        try:
            with os.fdopen(write_end, "wb", buffering=0) as script:
                self.converse(
                    [
                        (COMMAND, b"ADD\n"),
                        (b"first_name: ", b"Jane\nDoe\n"),
                        (b"last_name: nickname: ", b"JD\n"),
                        (b"phone_number: ", b"555 01 23\nshy\n"),
                        (b"darkest_secret: " + COMMAND, b"SEARCH\n"),
                        (HEADER + b"         0|" + JANE_ROW + INDEX, b"0\n"),
                        (JANE_RECORD + COMMAND, b"EXIT\n"),
                    ],
                    stdin=read_end,
                    script=script,
                )
            self.assertFalse(os.get_blocking(read_end))
        finally:
            os.close(read_end)

    def test_standard_output_left_non_blocking(self) -> None:
        """Into a non-blocking pipe that a slow reader empties, every byte
        arrives: the program waits whenever the pipe is full."""
        searches = 3000
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        with tempfile.TemporaryFile() as script:
            script.write(JANE + b"SEARCH\n0\n" * searches + b"EXIT\n")
            script.seek(0)
            with subprocess.Popen(
                PHONEBOOK, stdin=script, stdout=write_end, stderr=subprocess.PIPE
            ) as process:
                os.close(write_end)
                try:
                    # Long enough for the program to fill the pipe and wait.
                    time.sleep(0.3)
                    with os.fdopen(read_end, "rb") as output:
                        received = output.read()
                    self.assertEqual(process.wait(TIMEOUT), 0)
                    self.assertEqual(process.stderr.read(), b"")
                finally:
                    process.kill()
        search = COMMAND + HEADER + b"         0|" + JANE_ROW + INDEX + JANE_RECORD
        self.assertEqual(received, COMMAND + FIELDS + search * searches + COMMAND)

if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--wrapper", default="")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--write-returns-zero", default="")
    parser.add_argument("phonebook")
    options, rest = parser.parse_known_args()
    PHONEBOOK = shlex.split(options.wrapper) + [os.path.abspath(options.phonebook)]
    WRITE_RETURNS_ZERO[0] = options.write_returns_zero
    if options.sanitized:
        NO_MEMORY_LIMIT[0] = "AddressSanitizer reserves terabytes of address space"
        NO_PRELOAD[0] = "AddressSanitizer must be the first library loaded"
    elif options.wrapper:
        NO_MEMORY_LIMIT[0] = "the wrapper needs more address space, and "\
            "valgrind aborts where an allocation would fail"
    if options.wrapper:
        TIMEOUT *= 10
    unittest.main(argv=[sys.argv[0]] + rest)
