#!/usr/bin/env python3
"""End-to-end tests of the phonebook binary.

Each case feeds the real program a standard input and compares its standard
output, standard error and exit status byte for byte; a failure shows the
case and its line, its input, where each stream that differs parts from
the expected bytes, and, like every failing test, the command that reruns
it alone. Run with --help for the options; -k selects tests by name.

The file reads from the top: the texts the program writes, CASES (the one
table of runs and all they must write), then ConsoleTest (a test per case),
InteractiveTest (dialogues that wait for each prompt, readers that leave),
EnvironmentTest (set-ups that a parent, a sandbox or the machine imposes)
and main. How a run is set up and compared lives in harness.py.
"""

import contextlib
import errno
import os
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
from harness import (  # noqa: E402
    BROKEN_PIPE, BROKEN_SOCKET, CLOSED, INTERRUPTING_TIMER, MERGED, NEW_FILE,
    NEXT_READER, NO_MEMORY_AFTER_SET_UP, REFUSE_ASKING_ABOUT_STDERR,
    REFUSE_IGNORING_SIGXFSZ, REFUSE_NO_CORE_FILES, REFUSE_NOT_DUMPABLE, SETUP,
    WRITE_RETURNS_ZERO,
    Case, InFile, Opened, ProgramTestCase, ReadableResult, Row, SmallPipe,
    Terminal, close_quietly, differences, ignore_sigpipe, preload_env,
    quit_and_wait, read_exactly, refusals_to_read, rows, run, runnable_by,
    safe_preload_dir, selected, start_child, storage_capacity,
    stream_diff, test_name, unittest_tests, unprivileged_user,
    wait_until_asleep, wait_until_empty)
from dialogue import (  # noqa: E402
    COMMAND, HEADER, INDEX, NOT_FOUND, PROMPTS, WIDTH)

# The texts of the dialogue, from its model, and the messages.
FIRST_NAME, LAST_NAME, NICKNAME, PHONE_NUMBER, DARKEST_SECRET = PROMPTS
FIELDS = b"".join(PROMPTS)
WRITE_ERROR = b"phonebook: write error: "
MEMORY_EXHAUSTED = b"phonebook: memory exhausted\n"
# What the program says when a sandbox refuses a step of its set-up.
REFUSALS = [
    Row("making the process not dumpable", REFUSE_NOT_DUMPABLE,
        b"phonebook: cannot make the process not dumpable: "
        b"Operation not permitted\n"),
    Row("turning off core files", REFUSE_NO_CORE_FILES,
        b"phonebook: cannot turn off core files: Operation not permitted\n"),
    Row("ignoring SIGXFSZ", REFUSE_IGNORING_SIGXFSZ,
        b"phonebook: cannot ignore SIGXFSZ: Operation not permitted\n"),
]

# Bytes that the program reads from standard input at a time, as the
# program's own header sets them.
READ_AHEAD = storage_capacity("input_capacity")


def add(*values: bytes) -> bytes:
    """The input lines of one ADD with the given answers."""
    return b"ADD\n" + b"".join(value + b"\n" for value in values)


def add_named(name: bytes) -> bytes:
    """An ADD of a contact whose five values are all `name`."""
    return add(name, name, name, name, name)


def row(index: int, name: bytes) -> bytes:
    """A listing row of a contact whose five values are all `name`."""
    return b"%*d|" % (WIDTH, index) + b"|".join([name.rjust(WIDTH)] * 5) + b"\n"


def record(name: bytes) -> bytes:
    """The complete record of a contact whose five values are all `name`."""
    return (name.rjust(WIDTH) + b"|") * 5 + b"\n"


def letters(names: bytes) -> list:
    return [bytes([letter]) for letter in names]


# Two contacts: Jane's values fit the cells, Bart's are cut in the listing.
JANE = add(b"Jane", b"Doe", b"JD", b"555 01 23", b"shy")
BART = add(b"Bartholomew-Quincy", b"Underhillsworth", b"Bart",
           b"+1 555 01 23 45 67", b"fears thunderstorms")
JANE_CELLS = b"      Jane|       Doe|        JD| 555 01 23|       shy"
JANE_ROW = b"         0|" + JANE_CELLS + b"\n"
BART_ROW = b"         1|Bartholom.|Underhill.|      Bart|+1 555 01.|fears thu.\n"
JANE_RECORD = JANE_CELLS + b"|\n"
BART_RECORD = (b"Bartholomew-Quincy|Underhillsworth|      Bart|"
               b"+1 555 01 23 45 67|fears thunderstorms|\n")

# What the program writes for JANE, up to the prompt that follows it.
JANE_ADDED = COMMAND + FIELDS + COMMAND
# ... and then for SEARCH and index 0, up to the next command prompt.
JANE_SEARCHED = JANE_ADDED + HEADER + JANE_ROW + INDEX + JANE_RECORD + COMMAND
# Jane at index 0, Bart at index 1, then SEARCH: the listing before the
# first index prompt.
TWO = JANE + BART + b"SEARCH\n"
TWO_LISTING = (COMMAND + FIELDS) * 2 + COMMAND + HEADER + JANE_ROW + BART_ROW

# Answers to the index prompt with Jane at 0 and Bart at 1: each answer but
# the last is rejected; the last names the expected contact.
INDEX_ANSWERS = [
    Row("letters only give 0", [b"abc"], JANE_RECORD),
    Row("blanks only give 0", [b"   "], JANE_RECORD),
    Row("leading blanks are skipped", [b"  1"], BART_RECORD),
    Row("white space of every kind is skipped", [b"\t\v\f\r 1"], BART_RECORD),
    Row("trailing characters are ignored", [b"1x"], BART_RECORD),
    Row("a plus sign is accepted", [b"+1"], BART_RECORD),
    Row("a negative index is rejected", [b"-1", b"1"], BART_RECORD),
    Row("an index equal to len is rejected", [b"2", b"0"], JANE_RECORD),
    Row("far above the 32-bit range", [b"99999999999", b"1"], BART_RECORD),
    Row("far below the 32-bit range", [b"-99999999999", b"1"], BART_RECORD),
    Row("just beyond the 32-bit range", [b"4294967296", b"-4294967296", b"0"],
        JANE_RECORD),
    Row("an empty answer asks again", [b"", b"1"], BART_RECORD),
]

HUGE = b"x" * (10 << 20)
# Values kept whole by the program, as the first name of a contact whose
# other values are Jane's: the value, and its cell in the listing.
ODD_VALUES = [
    Row("a NUL byte inside a value", b"Ja\0ne", b"     Ja\0ne"),
    Row("invalid UTF-8 is kept", b"\xff\xfe\x80", b"       \xff\xfe\x80"),
    Row("a multibyte character cut by the listing",
        b"12345678\xc3\xa9x", b"12345678\xc3."),
    Row("a value of only blanks", b"   ", b" " * 10),
    Row("a value of 17 bytes, one more than the longest short copy",
        b"abcdefghijklmnopq", b"abcdefghi."),
    Row("a value keeps its carriage return", b"Jane\r", b"     Jane\r"),
    Row("a 10 MiB value", HUGE, b"xxxxxxxxx."),
]
JANE_BUT_FIRST_NAME = JANE[len(b"ADD\nJane\n"):]
# A value that takes more than one read, and lines that the program reads
# ahead with EXIT but does not use.
LONGER_THAN_READ_AHEAD = b"x" * (READ_AHEAD * 3 // 2)
AFTER_EXIT = b"".join(b"line %d after EXIT\n" % n for n in range(100))

# Five values of 12 MiB: reading them fits in 125 MiB of address space,
# their complete record does not, and the listing and prompts before it are
# still buffered when that allocation fails. They come from a file: how much
# each line grows by depends on the size of the reads, which over a pipe
# depends on timing.
BIG = b"x" * (12 << 20)

CASES = [
    # Commands and contact entry.
    Case("add then exit", JANE + b"EXIT\n", JANE_ADDED),
    Case("exit at once", b"EXIT\n", COMMAND),
    Case("empty input ends like exit", b"", COMMAND),
    Case("end of input at the command prompt", JANE, JANE_ADDED),
    Case("lines after exit are not read", b"EXIT\nbogus\nADD\n", COMMAND),
    Case(
        "empty answer asks again",
        add(b"Jane", b"Doe", b"", b"", b"JD", b"555 01 23", b"shy") + b"EXIT\n",
        COMMAND
        + FIRST_NAME + LAST_NAME + NICKNAME * 3 + PHONE_NUMBER + DARKEST_SECRET
        + COMMAND,
    ),
    Case(
        "blank answers are accepted at once",
        add(b" ", b"\t", b"  ", b" ", b" ") + b"EXIT\n",
        JANE_ADDED,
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
        COMMAND + FIRST_NAME + LAST_NAME * 2,
    ),
    # The end of input at each of the five field prompts ends the run
    # there, with nothing more written.
    *[
        Case(
            "end of input at field prompt %d" % (answered + 1),
            b"ADD\n" + b"x\n" * answered,
            COMMAND + b" ".join(FIELDS.split(b" ")[: answered + 1]) + b" ",
        )
        for answered in range(5)
    ],
    Case("last line without a line end", b"bogus\nEXIT", COMMAND * 2, NOT_FOUND),
    Case(
        "last answer without a line end completes the contact",
        b"ADD\nJane\nDoe\nJD\n555 01 23\nshy",
        JANE_ADDED,
    ),
    Case("a NUL byte makes no command", b"ADD\0\n\0\nEXIT\0\nEXIT\n",
         COMMAND * 4, NOT_FOUND * 3),
    Case("CRLF line ends make no command", b"ADD\r\nSEARCH\r\nEXIT\r\nEXIT\n",
         COMMAND * 4, NOT_FOUND * 3),
    Case("a 10 MiB command", HUGE + b"\nEXIT\n", COMMAND * 2, NOT_FOUND),
    # SEARCH, the listing and the index prompt.
    Case(
        "search shows the listing, re-asks a bad index, prints the record",
        JANE + b"SEARCH\n7\n0\nEXIT\n",
        JANE_ADDED + HEADER + JANE_ROW + INDEX * 2 + JANE_RECORD + COMMAND,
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
        JANE_SEARCHED + HEADER + JANE_ROW + INDEX + JANE_RECORD + COMMAND,
    ),
    Case(
        "end of input at the index prompt",
        JANE + b"SEARCH\n",
        JANE_ADDED + HEADER + JANE_ROW + INDEX,
    ),
    Case(
        "end of input after a rejected index",
        JANE + b"SEARCH\n5\n\n",
        JANE_ADDED + HEADER + JANE_ROW + INDEX * 3,
    ),
    *[
        Case(
            "index: " + name,
            TWO + b"".join(answer + b"\n" for answer in answers) + b"EXIT\n",
            TWO_LISTING + INDEX * len(answers) + expected_record + COMMAND,
        ).at(where)
        for where, name, answers, expected_record in rows(INDEX_ANSWERS)
    ],
    *[
        Case(
            name,
            b"ADD\n" + value + b"\n" + JANE_BUT_FIRST_NAME + b"SEARCH\n0\nEXIT\n",
            JANE_ADDED + HEADER + b"         0|" + cell + JANE_ROW[21:] + INDEX
            + value.rjust(WIDTH) + JANE_RECORD[WIDTH:] + COMMAND,
        ).at(where)
        for where, name, value, cell in rows(ODD_VALUES)
    ],
    # A full book.
    Case(
        "ninth and tenth add shift the full book",
        b"".join(add_named(name) for name in letters(b"ABCDEFGHIJ"))
        + b"SEARCH\n7\nEXIT\n",
        (COMMAND + FIELDS) * 10 + COMMAND + HEADER
        + b"".join(row(index, name)
                   for index, name in enumerate(letters(b"JIABCDEF")))
        + INDEX + record(b"F") + COMMAND,
    ),
    Case(
        "a book shifted many times keeps the last eight",
        b"".join(add_named(b"%d" % n) for n in range(100)) + b"SEARCH\n7\n",
        (COMMAND + FIELDS) * 100 + COMMAND + HEADER
        + b"".join(row(index, b"%d" % (99 - index)) for index in range(8))
        + INDEX + record(b"92") + COMMAND,
    ),
    # Where standard input comes from.
    Case("standard input from /dev/null", Opened("/dev/null"), COMMAND),
    Case("standard input closed", CLOSED, COMMAND),
    Case("standard input is a directory", Opened("/"), COMMAND),
    # A line that outgrows the read-ahead leaves it in pieces; once it is
    # complete, what goes back at EXIT is what follows the EXIT line alone.
    Case(
        "a value longer than the read-ahead, then exit, leaves the rest",
        InFile(b"ADD\n" + LONGER_THAN_READ_AHEAD + b"\n" + JANE_BUT_FIRST_NAME
               + b"EXIT\n" + AFTER_EXIT),
        JANE_ADDED,
        next_reader=AFTER_EXIT,
    ),
    # Output that cannot be written.
    Case(
        "standard output full",
        JANE + b"SEARCH\n0\nEXIT\n",
        b"",
        WRITE_ERROR + b"No space left on device\n",
        1,
        stdout_to=Opened("/dev/full"),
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
        "a write that makes no progress is a failure",
        JANE + b"SEARCH\n0\nEXIT\n",
        b"",
        WRITE_ERROR + b"No space left on device\n",
        1,
        preload=WRITE_RETURNS_ZERO,
    ),
    # Each message flushes the prompt before it: the twelfth prompt is cut
    # at the 100-byte limit, and no line after that one is acted on.
    Case(
        "no line is acted on once output has failed",
        b"bogus\n" * 50,
        (COMMAND * 12)[:100],
        NOT_FOUND * 12 + WRITE_ERROR + b"File too large\n",
        1,
        stdout_to=NEW_FILE,
        limits=((resource.RLIMIT_FSIZE, 100),),
    ),
    # The script is read at once and ends in EXIT: only the first prompt is
    # flushed before a read, and the last flush, after EXIT, is the one
    # write that fails.
    Case(
        "the last flush failing after exit is a failure",
        InFile(JANE + b"SEARCH\n0\nEXIT\n"),
        JANE_SEARCHED[:20],
        WRITE_ERROR + b"File too large\n",
        1,
        stdout_to=NEW_FILE,
        limits=((resource.RLIMIT_FSIZE, 20),),
    ),
    # Standard error that cannot be written changes nothing else.
    Case(
        "standard error full changes nothing else",
        b"bogus\n" + JANE + b"SEARCH\n0\nbogus\nEXIT\n",
        COMMAND + JANE_SEARCHED + COMMAND,
        stderr_to=Opened("/dev/full"),
    ),
    Case(
        "standard error closed changes nothing else",
        b"bogus\n" + JANE + b"EXIT\n",
        COMMAND + JANE_ADDED,
        stderr_to=CLOSED,
    ),
    Case(
        "standard error at the file-size limit changes nothing else",
        b"bogus\n" * 5 + JANE + b"SEARCH\n0\nbogus\nEXIT\n",
        COMMAND * 5 + JANE_SEARCHED + COMMAND,
        (NOT_FOUND * 6)[:40],
        stderr_to=NEW_FILE,
        limits=((resource.RLIMIT_FSIZE, 40),),
    ),
    Case(
        "standard error whose reader has gone changes nothing else",
        b"bogus\n" + JANE + b"SEARCH\n0\nbogus\nEXIT\n",
        COMMAND + JANE_SEARCHED + COMMAND,
        stderr_to=BROKEN_PIPE,
    ),
    Case(
        "standard error a socket whose peer has gone changes nothing else",
        b"bogus\n" + JANE + b"SEARCH\n0\nbogus\nEXIT\n",
        COMMAND + JANE_SEARCHED + COMMAND,
        stderr_to=BROKEN_SOCKET,
    ),
    # A descriptor that cannot be asked what it is may be a pipe: its
    # SIGPIPE is held back like a pipe's.
    Case(
        "standard error whose reader has gone, and that fstat cannot ask about",
        b"bogus\nEXIT\n",
        COMMAND * 2,
        stderr_to=BROKEN_PIPE,
        preload=REFUSE_ASKING_ABOUT_STDERR,
    ),
    Case(
        "merged streams keep their order with lines read ahead",
        b"bogus\nbogus\nEXIT\n",
        COMMAND + NOT_FOUND + COMMAND + NOT_FOUND + COMMAND,
        stderr_to=MERGED,
    ),
    # Memory, the stack and the sandbox.
    Case(
        "memory runs out while reading an endless line",
        Opened("/dev/zero"),
        COMMAND,
        MEMORY_EXHAUSTED,
        1,
        limits=((resource.RLIMIT_AS, 200 << 20),),
    ),
    Case(
        "memory runs out with output buffered",
        InFile(add(BIG, BIG, BIG, BIG, BIG) + b"SEARCH\n0\nEXIT\n"),
        JANE_ADDED + HEADER + b"         0|"
        + b"|".join([b"xxxxxxxxx."] * 5) + b"\n" + INDEX,
        MEMORY_EXHAUSTED,
        1,
        limits=((resource.RLIMIT_AS, 125 << 20),),
    ),
    # Memory that runs out before standard output has its buffer: the
    # message still goes through standard error's own.
    Case(
        "memory runs out at the start",
        JANE + b"EXIT\n",
        b"",
        MEMORY_EXHAUSTED,
        1,
        preload=NO_MEMORY_AFTER_SET_UP,
    ),
    Case(
        "memory runs out at the start with standard error's reader gone",
        JANE + b"EXIT\n",
        b"",
        status=1,
        stderr_to=BROKEN_PIPE,
        preload=NO_MEMORY_AFTER_SET_UP,
    ),
    Case(
        "a whole session on a 16 KiB stack",
        JANE + b"SEARCH\n0\nEXIT\n",
        JANE_SEARCHED,
        limits=((resource.RLIMIT_STACK, 16 << 10),),
    ),
] + [
    # A step of the set-up that a sandbox refuses is named, and the run goes
    # on without it.
    Case(
        "a sandbox that refuses %s is named" % step,
        JANE + b"EXIT\n",
        JANE_ADDED,
        message,
        preload=sandbox,
    ).at(where)
    for where, step, sandbox, message in rows(REFUSALS)
] + [
    # With standard error at its file-size limit, the message of a refusal
    # is the first write past it, and must not end the run.
    Case(
        "a refusal of %s with standard error at the file-size limit" % step,
        JANE + b"EXIT\n",
        JANE_ADDED,
        stderr_to=NEW_FILE,
        limits=((resource.RLIMIT_FSIZE, 0),),
        preload=sandbox,
    ).at(where)
    for where, step, sandbox, _ in rows(REFUSALS)
    if sandbox != REFUSE_IGNORING_SIGXFSZ
]

class ConsoleTest(ProgramTestCase):
    """One test per case of CASES, named after it: -k selects them."""

    def check(self, case: Case) -> None:
        if case.reason_to_skip():
            self.skipTest(case.reason_to_skip())
        failure = differences(case, run(case))
        if failure:
            self.fail("\n" + failure)


def add_case_tests() -> None:
    for case in CASES:
        name = "test_" + case.name
        assert not hasattr(ConsoleTest, name), "two cases named " + case.name
        setattr(ConsoleTest, name, lambda self, case=case: self.check(case))


add_case_tests()


def searches_output(searches: int) -> bytes:
    """What the program writes for Jane, `searches` SEARCHes and EXIT."""
    search = HEADER + JANE_ROW + INDEX + JANE_RECORD + COMMAND
    return JANE_ADDED + search * searches


@contextlib.contextmanager
def searching_into_small_pipe(searches: int):
    """Runs the program on Jane and `searches` SEARCHes read from a file,
    its standard output a small non-blocking pipe that nobody reads yet;
    gives the pipe and the process."""
    with tempfile.TemporaryFile() as script:
        script.write(JANE + b"SEARCH\n0\n" * searches + b"EXIT\n")
        script.seek(0)
        with SmallPipe(blocking=False) as pipe, subprocess.Popen(
                SETUP.command, stdin=script, stdout=pipe.write_end,
                stderr=subprocess.PIPE) as process:
            pipe.close_write_end()
            try:
                yield pipe, process
            finally:
                process.kill()


class InteractiveTest(ProgramTestCase):
    def converse(self, steps, stdin=subprocess.PIPE, script=None) -> None:
        """Plays a dialogue over pipes that stay open: for each step, waits
        until the expected output has arrived, then sends the next lines.
        The lines go to the program's own stdin pipe, or to `script` when
        the caller gives the program the pipe's other end as `stdin`."""
        with subprocess.Popen(SETUP.command, stdin=stdin, stdout=subprocess.PIPE) as process:
            script = script or process.stdin
            try:
                for expected, line in steps:
                    self.assertEqual(read_exactly(process.stdout, expected, process),
                                     expected, "standard output")
                    script.write(line)
                    script.flush()
                script.close()
                self.assertEqual(process.stdout.read(), b"", "standard output")
                self.assert_status(process.wait(SETUP.timeout), 0)
            finally:
                process.kill()

    def test_each_prompt_arrives_before_the_program_waits(self) -> None:
        self.converse(
            [
                (COMMAND, b"ADD\n"),
                (FIRST_NAME, b"Jane\n"),
                (LAST_NAME, b"Doe\n"),
                (NICKNAME, b"\n"),
                (NICKNAME, b"JD\n"),
                (PHONE_NUMBER, b"555 01 23\n"),
                (DARKEST_SECRET, b"shy\n"),
                (COMMAND, b"SEARCH\n"),
                (HEADER + JANE_ROW + INDEX, b"3\n"),
                (INDEX, b"0\n"),
                (JANE_RECORD + COMMAND, b"EXIT\n"),
            ]
        )

    def leave_early(self, keep: int, **options):
        """Runs a long script, reads `keep` bytes of its output and closes
        the pipe; returns how the run ended, as subprocess gives it, and
        what went to standard error."""
        with tempfile.TemporaryFile() as script:
            script.write((JANE + b"SEARCH\n0\n") * 20000)
            script.seek(0)
            with subprocess.Popen(
                SETUP.command,
                stdin=script,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                **options,
            ) as process:
                try:
                    self.assertEqual(len(process.stdout.read(keep)), keep,
                                     "bytes of standard output read")
                    process.stdout.close()
                    return process.wait(SETUP.timeout), process.stderr.read()
                finally:
                    process.kill()

    def test_a_reader_that_leaves_ends_the_run_by_sigpipe(self) -> None:
        returncode, errors = self.leave_early(20)
        self.assertEqual(errors, b"", "standard error")
        self.assert_status(returncode, -signal.SIGPIPE)

    def test_a_reader_that_leaves_while_sigpipe_is_ignored(self) -> None:
        """The write fails with EPIPE in the middle of the run instead."""
        returncode, errors = self.leave_early(100000, preexec_fn=ignore_sigpipe)
        self.assertEqual(errors, WRITE_ERROR + b"Broken pipe\n", "standard error")
        self.assert_status(returncode, 1)

    def test_a_read_interrupted_while_the_program_waits(self) -> None:
        """Input that arrives only once the program waits for it, under a
        timer that interrupts the wait: the read is made again, not taken
        for the end of input."""
        if SETUP.no_preload:
            self.skipTest(SETUP.no_preload)
        with subprocess.Popen(SETUP.command, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=preload_env(INTERRUPTING_TIMER)) as process:
            try:
                self.assertEqual(read_exactly(process.stdout, COMMAND, process), COMMAND,
                                 "standard output")
                wait_until_asleep(process)
                # The timer strikes every millisecond: many times meanwhile.
                time.sleep(0.05)
                # A program that took the signal for the end has gone, and
                # the lines meet no reader: communicate lets that pass.
                rest, errors = process.communicate(b"bogus\nEXIT\n",
                                                   SETUP.timeout)
                self.assertEqual(rest, COMMAND, "standard output")
                self.assertEqual(errors, NOT_FOUND, "standard error")
                self.assert_status(process.returncode, 0)
            finally:
                process.kill()

    def test_at_a_terminal(self) -> None:
        """Types each line once its prompt is on the screen; the terminal
        echoes what is typed and turns every line end into CR LF."""
        steps = [
            (COMMAND, b"ADD"),
            (FIRST_NAME, b"Jane"),
            (LAST_NAME, b"Doe"),
            (NICKNAME, b"JD"),
            (PHONE_NUMBER, b"555 01 23"),
            (DARKEST_SECRET, b"shy"),
            (COMMAND, b"bogus"),
            (COMMAND, b"SEARCH"),
            (INDEX, b"0"),
            (COMMAND, b"EXIT"),
        ]
        # What the screen shows: each prompt with the line typed after it,
        # and what the program wrote in between, every line end CR LF.
        written = {COMMAND + b"bogus": NOT_FOUND,
                   COMMAND + b"SEARCH": HEADER + JANE_ROW,
                   INDEX + b"0": JANE_RECORD}
        expected = b""
        screen = Terminal(SETUP.command)
        try:
            for prompt, line in steps:
                expected += prompt.replace(b"\n", b"\r\n")
                never = screen.wait_for(prompt)
                if never:
                    self.fail("no %r on the screen: %s\n%s" % (
                        prompt, never,
                        stream_diff("the screen", screen.text, expected)))
                screen.type(line + b"\n")
                expected += (line + b"\n" + written.get(prompt + line, b"")
                             ).replace(b"\n", b"\r\n")
            self.assert_status(screen.wait_for_exit(), 0)
        finally:
            screen.close()
        self.assertEqual(screen.text, expected, "the screen")

    def test_lines_after_exit_are_left_for_the_next_reader(self) -> None:
        """With a file as standard input, what the program read ahead but did
        not use goes back, so `{ phonebook; cat; } < file` passes it on."""
        rest = b"".join(b"line %d after EXIT\n" % n for n in range(5000))
        with tempfile.TemporaryFile() as script:
            script.write(JANE + b"EXIT\n" + rest)
            script.seek(0)
            result = subprocess.run(
                ["sh", "-c", '"$@"; cat', "sh"] + SETUP.command,
                stdin=script,
                capture_output=True,
                timeout=SETUP.timeout,
            )
        self.assertEqual(result.stdout, JANE_ADDED + rest,
                         "standard output, with the next reader's input after it")
        self.assert_status(result.returncode, 0)

    def test_no_part_of_a_line_is_acted_on_once_output_has_failed(self) -> None:
        """The reader takes the first prompt and leaves; then a line and the
        start of the next arrive in one piece. The flush before reading the
        rest of "EX" fails, and "EX" must not count as a last line."""
        with subprocess.Popen(
            SETUP.command,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            preexec_fn=ignore_sigpipe,
        ) as process:
            try:
                self.assertEqual(read_exactly(process.stdout, COMMAND, process), COMMAND,
                                 "standard output")
                process.stdout.close()
                process.stdin.write(b"bogus\nEX")
                process.stdin.close()
                self.assert_status(process.wait(SETUP.timeout), 1)
                self.assertEqual(
                    process.stderr.read(), NOT_FOUND + WRITE_ERROR + b"Broken pipe\n",
                    "standard error")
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
                        (FIRST_NAME, b"Jane\nDoe\n"),
                        (LAST_NAME + NICKNAME, b"JD\n"),
                        (PHONE_NUMBER, b"555 01 23\nshy\n"),
                        (DARKEST_SECRET + COMMAND, b"SEARCH\n"),
                        (HEADER + JANE_ROW + INDEX, b"0\n"),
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
        with searching_into_small_pipe(300) as (pipe, process):
            received = pipe.read_slowly(process)
            self.assert_status(process.wait(SETUP.timeout), 0)
            self.assertEqual(process.stderr.read(), b"", "standard error")
        self.assertEqual(received, searches_output(300), "standard output")


class EnvironmentTest(ProgramTestCase):
    """Set-ups that a parent, a service manager or the machine imposes."""

    def add_jane(self, process) -> None:
        """Feeds the running program Jane and waits until it has stored her:
        from then on it holds a secret."""
        process.stdin.write(JANE)
        process.stdin.flush()
        self.assertEqual(read_exactly(process.stdout, JANE_ADDED, process),
                         JANE_ADDED, "standard output")

    def check_errors_into_small_pipe(self, blocking: bool, env=None,
                                     pause: float = 0.0) -> None:
        """Runs non-commands with standard error a small pipe read slowly,
        `pause` seconds more each time it is full: every message arrives."""
        lines = 1000
        with SmallPipe(blocking) as pipe, tempfile.TemporaryFile() as out:
            with subprocess.Popen(SETUP.command, stdin=subprocess.PIPE, stdout=out,
                                  stderr=pipe.write_end, env=env) as process:
                pipe.close_write_end()
                try:
                    process.stdin.write(b"bogus\n" * lines + b"EXIT\n")
                    process.stdin.close()
                    errors = pipe.read_slowly(process, pause)
                    self.assert_status(process.wait(SETUP.timeout), 0)
                finally:
                    process.kill()
            out.seek(0)
            self.assertEqual(out.read(), COMMAND * (lines + 1), "standard output")
        self.assertEqual(errors, NOT_FOUND * lines, "standard error")

    def test_standard_error_left_non_blocking(self) -> None:
        """Each message waits for room in a full pipe: none is lost."""
        self.check_errors_into_small_pipe(blocking=False)

    def test_writes_interrupted_by_a_signal(self) -> None:
        """A timer whose handler does not restart system calls interrupts
        writes blocked on a full pipe: each is tried again, none is lost."""
        if SETUP.no_preload:
            self.skipTest(SETUP.no_preload)
        # The timer strikes every millisecond: each pause lets it interrupt
        # the blocked write several times.
        self.check_errors_into_small_pipe(
            blocking=True, env=preload_env(INTERRUPTING_TIMER), pause=0.005)

    def lower_open_files_limit(self, process) -> tuple:
        """What `prlimit --nofile=0 --pid` does: from now on poll(2) of one
        descriptor fails with EINVAL. Returns the limits to restore: the
        leak checker of a sanitized build needs descriptors at exit."""
        limits = resource.prlimit(process.pid, resource.RLIMIT_NOFILE)
        resource.prlimit(process.pid, resource.RLIMIT_NOFILE, (0, limits[1]))
        return limits

    def test_poll_failing_while_input_is_awaited(self) -> None:
        """A failing poll is no end of input: the half line that arrived
        first waits for its rest, without spinning."""
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        with subprocess.Popen(SETUP.command, stdin=read_end, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as process:
            os.close(read_end)
            try:
                self.assertEqual(read_exactly(process.stdout, COMMAND, process), COMMAND,
                                 "standard output")
                limits = self.lower_open_files_limit(process)
                os.write(write_end, b"SEA")
                # Once it has taken the half line, the program must come to
                # sleep: one that spins on the failing poll never does.
                wait_until_empty(write_end)
                wait_until_asleep(process)
                resource.prlimit(process.pid, resource.RLIMIT_NOFILE, limits)
                os.write(write_end, b"RCH\nEXIT\n")
                os.close(write_end)
                write_end = -1
                self.assertEqual(process.stdout.read(), HEADER + COMMAND,
                                 "standard output")
                self.assertEqual(process.stderr.read(), b"", "standard error")
                self.assert_status(process.wait(SETUP.timeout), 0)
            finally:
                close_quietly([write_end])
                process.kill()

    def test_poll_failing_while_output_waits_for_room(self) -> None:
        """A failing poll is no write error: the output waits for room."""
        with searching_into_small_pipe(300) as (pipe, process):
            wait_until_asleep(process)
            limits = self.lower_open_files_limit(process)
            received = pipe.read_slowly(process, pages=5)
            resource.prlimit(process.pid, resource.RLIMIT_NOFILE, limits)
            received += pipe.read_slowly(process)
            self.assertEqual(process.stderr.read(), b"", "standard error")
            self.assert_status(process.wait(SETUP.timeout), 0)
        self.assertEqual(received, searches_output(300), "standard output")

    def test_a_dropped_line_is_given_back_whole(self) -> None:
        """`{ phonebook; cat; } < file` with output failing while a command
        line straddles the read-ahead: the line is not acted on, and the next
        reader gets it whole."""
        contact_rest = b"Doe\nJD\n555\nshy\n"
        # "SEARCH" starts three bytes before the end of the first read.
        first_name = b"x" * (READ_AHEAD - 3 - len(b"ADD\n\n" + contact_rest))
        rest = b"SEARCH\nEXIT\n"
        script_bytes = b"ADD\n" + first_name + b"\n" + contact_rest + rest
        assert script_bytes.index(b"SEARCH") == READ_AHEAD - 3
        passed_on_read, passed_on_write = os.pipe()
        with tempfile.TemporaryFile() as script, tempfile.TemporaryFile() as out:
            script.write(script_bytes)
            script.seek(0)
            # The first prompt fits in 50 bytes; the prompts of the whole
            # contact, flushed before the rest of "SEARCH" is read, do not.
            result = subprocess.run(
                ["sh", "-c", '"$@"; cat >&%d' % passed_on_write, "sh"] + SETUP.command,
                stdin=script, stdout=out, stderr=subprocess.PIPE,
                pass_fds=[passed_on_write], timeout=SETUP.timeout,
                preexec_fn=lambda: start_child(
                    [], ((resource.RLIMIT_FSIZE, 50),)))
            os.close(passed_on_write)
            with os.fdopen(passed_on_read, "rb") as passed_on:
                self.assertEqual(passed_on.read(), rest, NEXT_READER)
            out.seek(0)
            self.assertEqual(out.read(), (JANE_ADDED)[:50], "standard output")
        self.assertEqual(result.stderr, WRITE_ERROR + b"File too large\n",
                         "standard error")

    def quit_with_core_files_allowed(self, env=None) -> None:
        """Ctrl-\\ (SIGQUIT) with core files allowed leaves no core file."""
        if SETUP.no_core_file:
            self.skipTest(SETUP.no_core_file)
        allow_core = lambda: resource.setrlimit(
            resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2)
        with tempfile.TemporaryDirectory() as directory:
            control = subprocess.Popen(["sleep", "60"], cwd=directory,
                                       preexec_fn=allow_core)
            if not os.WCOREDUMP(quit_and_wait(control)):
                self.skipTest("this machine writes no core files")
            for name in os.listdir(directory):
                os.remove(os.path.join(directory, name))
            with subprocess.Popen(SETUP.command, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, cwd=directory,
                                  env=env, preexec_fn=allow_core) as process:
                try:
                    self.add_jane(process)
                    status = quit_and_wait(process)
                finally:
                    process.kill()
            self.assertTrue(os.WIFSIGNALED(status))
            self.assertEqual(os.WTERMSIG(status), signal.SIGQUIT)
            self.assertFalse(os.WCOREDUMP(status))
            self.assertEqual(os.listdir(directory), [])

    def test_no_core_file_holds_the_secrets(self) -> None:
        self.quit_with_core_files_allowed()

    def test_no_core_file_where_a_sandbox_refuses_making_it_not_dumpable(self) -> None:
        """Still dumpable, the program turns core files off itself."""
        if SETUP.no_preload:
            self.skipTest(SETUP.no_preload)
        self.quit_with_core_files_allowed(preload_env(REFUSE_NOT_DUMPABLE))

    def test_another_process_of_the_same_user_cannot_read_it(self) -> None:
        """Once the program runs, a process of its own user can neither
        attach to it nor open its memory or its environment, while the same
        process can open those of another program of that user. As root,
        both run as an unprivileged user, since root may read any process."""
        user = unprivileged_user()
        if user is None:
            self.skipTest("there is no unprivileged user to run as")
        control = subprocess.Popen(["sleep", "60"], **user)
        try:
            self.assertEqual(refusals_to_read(control.pid, user), [])
        finally:
            control.kill()
            control.wait()
        with tempfile.TemporaryDirectory() as scratch:
            program = runnable_by(user, SETUP.command[-1], scratch)
            if program is None:
                self.skipTest("the unprivileged user may run the program "
                              "neither where it is nor from a copy")
            with subprocess.Popen(SETUP.command[:-1] + [program],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  **user) as process:
                try:
                    self.add_jane(process)
                    self.assertEqual(refusals_to_read(process.pid, user),
                                     ["attach", "mem", "environ"])
                finally:
                    process.kill()

    def test_what_was_not_used_goes_back_when_memory_runs_out(self) -> None:
        """`{ phonebook; cat; } < file` with memory running out in the middle
        of a long line: the next reader gets that line from its start."""
        if SETUP.no_memory_limit:
            self.skipTest(SETUP.no_memory_limit)
        # Too long for the limit, which the shell and cat live within.
        long_line = b"x" * (24 << 20)
        rest = b"\nEXIT\n" + b"".join(b"line %d\n" % n for n in range(1000))
        with tempfile.TemporaryFile() as script:
            script.write(JANE + long_line + rest)
            script.seek(0)
            result = subprocess.run(
                ["sh", "-c", '"$@"; status=$?; cat; exit $status', "sh"]
                + SETUP.command,
                stdin=script, capture_output=True, timeout=SETUP.timeout,
                preexec_fn=lambda: start_child(
                    [], ((resource.RLIMIT_AS, 40 << 20),)))
        self.assertEqual(result.stderr, MEMORY_EXHAUSTED, "standard error")
        self.assert_status(result.returncode, 1)
        self.assertEqual(result.stdout, JANE_ADDED + long_line + rest,
                         "standard output, with the next reader's input after it")

    def test_every_memory_limit_that_lets_it_start(self) -> None:
        """Under each address-space limit, from the least under which the
        program starts at all upwards, the run either completes or says that
        memory ran out, with what it wrote before flushed."""
        if SETUP.no_memory_limit:
            self.skipTest(SETUP.no_memory_limit)
        case = Case("memory limit", JANE + b"SEARCH\n0\nEXIT\n", JANE_SEARCHED)
        kib = 1 << 10
        limit = 512 * kib
        while self.outcome(case, limit) == "did not start":
            limit += 64 * kib
            self.assertLess(limit, 64 << 20, "the program never started")
        limit -= 64 * kib
        completed_in_a_row = 0
        outcomes = set()
        while completed_in_a_row < 64:
            outcome = self.outcome(case, limit)
            outcomes.add(outcome)
            completed_in_a_row = completed_in_a_row + 1 if outcome == "completed" else 0
            limit += 4 * kib
        self.assertIn("memory exhausted", outcomes)

    def outcome(self, case: Case, limit: int) -> str:
        run_case = case._replace(limits=((resource.RLIMIT_AS, limit),))
        try:
            result = run(run_case)
        except OSError as error:
            if error.errno != errno.ENOMEM:
                raise
            return "did not start"  # exec(2) itself found too little room
        except subprocess.SubprocessError:
            return "did not start"  # so did the child before exec(2)
        if not differences(run_case, result):
            return "completed"
        if (result.returncode == 1 and result.stderr == MEMORY_EXHAUSTED
                and case.stdout.startswith(result.stdout)):
            return "memory exhausted"
        # The kernel kills a program it cannot finish loading; the loader
        # and the C library end with status 127 and say why.
        if not result.stdout and (
                result.returncode in (-signal.SIGSEGV, -signal.SIGKILL)
                and not result.stderr or result.returncode == 127):
            return "did not start"
        self.fail("under a limit of %d KiB:\n%s" % (
            limit >> 10, differences(run_case, result)))


def parse_arguments(arguments: list):
    parser = cli.ArgumentParser(
        prog="console_test.py",
        description="Runs the phonebook program on a table of inputs and in "
        "hostile set-ups, and compares its standard output, standard error "
        "and exit status byte for byte.")
    parser.add_argument("phonebook", metavar="PHONEBOOK", type=cli.program,
                        help="the program to test")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        metavar="PATTERN",
                        help="run only the test named PATTERN, as --list "
                        "names it, or else the tests whose name contains "
                        "PATTERN (a case's name is its test's name, after "
                        "test_; wildcards as in fnmatch); may be given again")
    parser.add_argument("--list", action="store_true",
                        help="list the tests' names and run none")
    parser.add_argument("--wrapper", default="", metavar="COMMAND",
                        type=cli.command,
                        help="run the program under COMMAND, such as valgrind, "
                        "which must stay silent and keep the exit status")
    parser.add_argument("--emulator", default="", metavar="COMMAND",
                        type=cli.command,
                        help="run the program, built for another machine, "
                        "under COMMAND (qemu-user); skips what it cannot honour")
    parser.add_argument("--sanitized", action="store_true",
                        help="the program was built with AddressSanitizer: "
                        "skip the memory limits and the preloaded libraries")
    parser.add_argument("--preload-dir", metavar="DIR", type=cli.directory,
                        help="the directory of the test libraries "
                        "(libwrite_returns_zero.so and the others); "
                        "without it, the tests that preload them are skipped")
    parser.add_argument("--skipped-to", metavar="FILE", type=cli.file_to_write,
                        help="also write the skipped tests, with the reason, "
                        "to FILE, which ctest prints after the run")
    return parser.parse_args(arguments)


def set_up(options, script: str, arguments: list) -> None:
    """Sets SETUP from the options, and the rerun command from the `script`
    and the `arguments` that gave them."""
    SETUP.rerun = cli.rerun_command([script] + arguments,
                                    dropped=("-k", "--skipped-to"))
    SETUP.command = (shlex.split(options.wrapper) + shlex.split(options.emulator)
                     + [os.path.abspath(options.phonebook)])
    if options.emulator:
        SETUP.no_memory_limit = "the emulator reserves memory and threads of its own"
        SETUP.no_stack_limit = ("the emulator gives the program a stack of its "
                                "own, so the case would test nothing")
        SETUP.no_core_file = ("the emulator writes the program's core file "
                              "itself and ignores PR_SET_DUMPABLE")
        SETUP.no_seccomp = ("the emulator refuses its program a seccomp "
                            "filter (EINVAL)")
    if options.sanitized:
        SETUP.no_memory_limit = "AddressSanitizer reserves terabytes of address space"
        SETUP.no_preload = "AddressSanitizer must be the first library loaded"
    elif options.wrapper:
        SETUP.no_memory_limit = "the wrapper needs more address space, and "\
            "valgrind aborts where an allocation would fail"
    if options.wrapper:
        SETUP.timeout *= 10
        SETUP.no_failing_malloc = ("valgrind puts its own allocator in place "
                                   "of the preloaded one")
        SETUP.no_core_file = "the wrapper writes core files of its own"
        SETUP.no_closed_stderr = "the wrapper needs standard error"
        SETUP.no_file_size_limit = "the wrapper writes files of its own"
        SETUP.no_refused_sigaction = ("valgrind answers the program's "
                                      "sigaction itself, with its own errno")


def every_test() -> list:
    return list(unittest_tests(
        unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])))


def main() -> int:
    options = parse_arguments(sys.argv[1:])
    set_up(options, sys.argv[0], sys.argv[1:])
    suite = unittest.TestSuite(selected(every_test(), options.patterns))
    if options.list:
        try:
            for test in suite:
                print(test_name(test))
            sys.stdout.flush()
        except BrokenPipeError:
            # A reader such as head has what it wanted; say nothing more.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    if suite.countTestCases() == 0:
        print("console_test: no test matches %s" % " or ".join(options.patterns),
              file=sys.stderr)
        return 5
    with tempfile.TemporaryDirectory(prefix="phonebook-test-") as scratch:
        if options.preload_dir and not options.sanitized:
            SETUP.preload_dir = safe_preload_dir(os.path.abspath(options.preload_dir), scratch)
            if SETUP.preload_dir:
                SETUP.no_preload = ""
            else:
                SETUP.no_preload = "LD_PRELOAD cannot name the test libraries here"
        runner = unittest.TextTestRunner(verbosity=1,
                                         resultclass=ReadableResult)
        result = runner.run(suite)
        # Every skip with its reason, so that a log shows what did not run.
        skipped = cli.skip_lines(result.skipped)
        sys.stdout.writelines(skipped)
        if options.skipped_to:
            with open(options.skipped_to, "w") as listed:
                listed.writelines(skipped)
        return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
