"""The harness of the console tests: how the program is run, how what it
wrote is compared, and the set-ups that the tests put it in (a terminal, a
small pipe, another user, the state of a process in /proc).

console_test.py holds the cases and the tests; this module knows nothing
of the dialogue itself.
"""

import array
import ctypes
import difflib
import errno
import fcntl
import os
import pty
import pwd
import re
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback
import unittest
from typing import NamedTuple, Optional, Union

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402


class Setup:
    """How the program runs here: set once from the command line."""

    def __init__(self) -> None:
        self.command = []  # the program, after its wrapper if it has one
        self.timeout = 20.0  # seconds that any one wait may take
        self.preload_dir = ""  # where LD_PRELOAD finds the test libraries
        # The command that runs these tests again from any folder, but for
        # the -k patterns.
        self.rerun = []
        # Why a kind of set-up cannot apply to the program as it runs here,
        # or "" when it can: the tests that need it are then skipped.
        self.no_memory_limit = ""
        self.no_preload = "it needs --preload-dir, the directory of the test libraries"
        self.no_core_file = ""
        self.no_closed_stderr = ""
        self.no_file_size_limit = ""
        self.no_stack_limit = ""
        self.no_seccomp = ""
        self.no_refused_sigaction = ""
        self.no_failing_malloc = ""


SETUP = Setup()

# The test libraries that a case may preload into the program.
WRITE_RETURNS_ZERO = "libwrite_returns_zero.so"
INTERRUPTING_TIMER = "libinterrupting_timer.so"
REFUSE_NOT_DUMPABLE = "librefuse_not_dumpable.so"
REFUSE_NO_CORE_FILES = "librefuse_no_core_files.so"
REFUSE_IGNORING_SIGXFSZ = "librefuse_ignoring_sigxfsz.so"
# Refuses fstat(2) of standard error, as a sandbox that allows only some
# calls on some descriptors may.
REFUSE_ASKING_ABOUT_STDERR = "librefuse_asking_about_stderr.so"
SANDBOXES = (REFUSE_NOT_DUMPABLE, REFUSE_NO_CORE_FILES, REFUSE_IGNORING_SIGXFSZ,
             REFUSE_ASKING_ABOUT_STDERR)
NO_MEMORY_AFTER_SET_UP = "libno_memory_after_set_up.so"


class Opened(NamedTuple):
    """An existing file or device, opened as it is: "/dev/full"."""

    path: str


class InFile(NamedTuple):
    """Standard input read from a regular file that holds `data`."""

    data: bytes


class Marker(NamedTuple):
    """A stream that is no plain pipe and names no file."""

    what: str


CLOSED = Marker("closed")
NEW_FILE = Marker("a new regular file")  # output, compared after the run
BROKEN_PIPE = Marker("a pipe whose reader has gone")
BROKEN_SOCKET = Marker("a socket whose peer has gone")  # for standard error
MERGED = Marker("the pipe of standard output")  # for standard error only

Stdin = Union[bytes, Opened, InFile, Marker]
# What a failure calls the rest of standard input, which the next reader of
# a shared file gets.
NEXT_READER = "the next reader's input"
Sink = Optional[Union[Opened, Marker]]


class CaseFields(NamedTuple):
    """One run of the program and all it must write.

    `stdin` is the bytes to feed through a pipe, or InFile, Opened or CLOSED.
    `stdout_to` is None to capture standard output through a pipe, or where
    it goes instead: NEW_FILE (its contents are compared after the run),
    Opened, CLOSED or BROKEN_PIPE, for which `stdout` must be empty;
    `stderr_to` is the same for standard error, and BROKEN_SOCKET and
    MERGED as well. The
    child sets the soft `limits`, pairs of (resource, value), before it
    starts the program, and preloads the test library named `preload`.
    `next_reader`, for an InFile, is what the file holds from where the run
    left its offset, which the next reader of the same open file shares;
    None when it is not compared."""

    name: str
    stdin: Stdin
    stdout: bytes
    stderr: bytes = b""
    status: int = 0
    stdout_to: Sink = None
    stderr_to: Sink = None
    limits: tuple = ()
    preload: str = ""
    next_reader: Optional[bytes] = None

    def reason_to_skip(self) -> str:
        """Why this case cannot run here, or ""."""
        limited = {limit for limit, _ in self.limits}
        if self.preload and SETUP.no_preload:
            return SETUP.no_preload
        if resource.RLIMIT_AS in limited and SETUP.no_memory_limit:
            return SETUP.no_memory_limit
        if resource.RLIMIT_FSIZE in limited and SETUP.no_file_size_limit:
            return SETUP.no_file_size_limit
        if resource.RLIMIT_STACK in limited and SETUP.no_stack_limit:
            return SETUP.no_stack_limit
        if self.preload in SANDBOXES and SETUP.no_seccomp:
            return SETUP.no_seccomp
        if self.preload == REFUSE_IGNORING_SIGXFSZ and SETUP.no_refused_sigaction:
            return SETUP.no_refused_sigaction
        if self.preload == NO_MEMORY_AFTER_SET_UP and SETUP.no_failing_malloc:
            return SETUP.no_failing_malloc
        if self.stderr_to == CLOSED:
            return SETUP.no_closed_stderr
        return ""


def caller_line(depth: int = 2) -> str:
    """The file and line of the call `depth` frames up, as a failure names
    them."""
    caller = sys._getframe(depth)
    return "%s line %d" % (os.path.basename(caller.f_code.co_filename),
                           caller.f_lineno)


class Case(CaseFields):
    """A case, which also knows where it was written: `where`, the file and
    line of the call that made it, which a failure names. A case made from
    a row of a table takes the row's line instead, with at()."""

    def __new__(cls, *args, **kwargs):
        case = super().__new__(cls, *args, **kwargs)
        if case.next_reader is not None and not isinstance(case.stdin, InFile):
            raise ValueError("%s: only an InFile has a next reader" % case.name)
        case.where = caller_line()
        return case

    def at(self, where: str) -> "Case":
        self.where = where
        return self


class Row(tuple):
    """A row of a table that cases are made from: its fields, and `where`,
    the line that wrote it, for the cases it makes."""

    def __new__(cls, *fields):
        row = super().__new__(cls, fields)
        row.where = caller_line()
        return row


def rows(table: list):
    """Each row of `table` as its line, then its fields."""
    for row in table:
        yield (row.where,) + tuple(row)


# The program's header of its buffers' storage.
STORAGE_HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))), "include", "storage.hpp")


def storage_capacity(name: str) -> int:
    """The bytes of storage that the program's header gives `name`."""
    with open(STORAGE_HEADER) as header:
        found = re.search(r"\b%s = std::size_t\{1\} << (\d+);" % name,
                          header.read())
    if not found:
        raise RuntimeError("%s sets no %s as 1 << N" % (STORAGE_HEADER, name))
    return 1 << int(found.group(1))


def close_quietly(fds) -> None:
    """Closes each of `fds` that is open (in CI, standard input may not be)."""
    for fd in fds:
        try:
            os.close(fd)
        except OSError:
            pass


# personality(2)'s flag that turns off address space randomisation.
ADDR_NO_RANDOMIZE = 0x0040000


def start_child(closed_fds, limits=()) -> None:
    """Prepares the child between fork and exec."""
    close_quietly(closed_fds)
    for limit, value in limits:
        if limit == resource.RLIMIT_STACK:
            # At exec the kernel moves the stack top down by a random few
            # KiB that count against the limit, so that under 16 KiB even
            # cat fails now and then. Without randomisation every start has
            # the same room.
            ctypes.CDLL(None).personality(ADDR_NO_RANDOMIZE)
        resource.setrlimit(limit, (value, resource.getrlimit(limit)[1]))


def ignore_sigpipe() -> None:
    """Run in the child: a write into a pipe whose reader has gone fails
    with EPIPE instead of ending the program."""
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def preload_env(library: str) -> dict:
    """The environment that preloads the test library `library`."""
    return dict(os.environ, LD_PRELOAD=os.path.join(SETUP.preload_dir, library))


def safe_preload_dir(directory: str, scratch: str) -> str:
    """A copy of the test libraries in `directory` under a path that
    LD_PRELOAD can name, or "" with the reason printed."""
    if not any(c in directory for c in " \t\n:"):
        return directory
    copy = os.path.join(scratch, "preload")
    if any(c in copy for c in " \t\n:"):
        print("console_test: the preloaded cases cannot run: LD_PRELOAD "
              "splits %r, and the temporary directory too" % copy, file=sys.stderr)
        return ""
    # The libraries alone: the rest of the folder belongs to other tests,
    # which may be changing it while this one runs.
    os.mkdir(copy)
    for library in (WRITE_RETURNS_ZERO, INTERRUPTING_TIMER,
                    NO_MEMORY_AFTER_SET_UP) + SANDBOXES:
        shutil.copy2(os.path.join(directory, library), copy)
    return copy


def open_stdin(stdin: Stdin, streams: dict, opened_fds: list,
               closed_fds: list) -> None:
    """Sets up standard input as `stdin` says, for subprocess.run."""
    if stdin == CLOSED:
        closed_fds.append(0)
    elif isinstance(stdin, Opened):
        # os.open, unlike open, also opens a directory.
        opened_fds.append(os.open(stdin.path, os.O_RDONLY))
        streams["stdin"] = opened_fds[-1]
    elif isinstance(stdin, InFile):
        with tempfile.TemporaryFile() as script:
            script.write(stdin.data)
            script.flush()
            opened_fds.append(os.dup(script.fileno()))
        os.lseek(opened_fds[-1], 0, os.SEEK_SET)
        streams["stdin"] = opened_fds[-1]
    else:
        streams["input"] = stdin


def run(case: Case) -> subprocess.CompletedProcess:
    """Runs the program as `case` says, both outputs captured unless the
    case sends them elsewhere. Where the case compares `next_reader`, the
    result's is what a reader after the program gets."""
    streams = {}
    opened_fds = []
    closed_fds = []
    open_stdin(case.stdin, streams, opened_fds, closed_fds)
    written = {}
    for stream, fd, target in (("stdout", 1, case.stdout_to),
                               ("stderr", 2, case.stderr_to)):
        if target is None:
            streams[stream] = subprocess.PIPE
        elif target == CLOSED:
            closed_fds.append(fd)
        elif target == NEW_FILE:
            written[stream] = tempfile.TemporaryFile()
            streams[stream] = written[stream]
        elif target == BROKEN_PIPE:
            read_end, write_end = os.pipe()
            os.close(read_end)
            opened_fds.append(write_end)
            streams[stream] = write_end
        elif target == BROKEN_SOCKET:
            ours, theirs = socket.socketpair()
            ours.close()
            opened_fds.append(theirs.detach())
            streams[stream] = opened_fds[-1]
        elif target == MERGED:
            streams[stream] = subprocess.STDOUT
        else:
            opened_fds.append(os.open(target.path, os.O_WRONLY))
            streams[stream] = opened_fds[-1]
    env = preload_env(case.preload) if case.preload else None
    try:
        result = subprocess.run(
            SETUP.command,
            timeout=SETUP.timeout,
            env=env,
            preexec_fn=lambda: start_child(closed_fds, case.limits),
            **streams,
        )
        for stream, file in written.items():
            file.seek(0)
            setattr(result, stream, file.read())
        if case.next_reader is not None:
            result.next_reader = read_to_the_end(streams["stdin"])
        return result
    finally:
        for fd in opened_fds:
            os.close(fd)
        for file in written.values():
            file.close()


def read_to_the_end(fd: int) -> bytes:
    """What `fd` holds from its offset on; the offset moves to the end."""
    chunks = []
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def visible(data: bytes) -> str:
    """`data` as text with every byte but printable ASCII escaped."""
    named = {0x09: "\\t", 0x0A: "\\n", 0x0D: "\\r", 0x00: "\\0", 0x5C: "\\\\"}
    return "".join(named.get(byte, chr(byte) if 0x20 <= byte < 0x7F
                             else "\\x%02x" % byte) for byte in data)


def shown(data: bytes, limit: int = 400) -> str:
    text = visible(data[:limit])
    return text + ("... (%d bytes in all)" % len(data) if len(data) > limit else "")


# Bytes of context shown on each side of where two streams part.
CONTEXT = 40
# Lines of diff shown; a longer diff says only where the streams part.
DIFF_LINES = 60


def parting(actual: bytes, expected: bytes) -> int:
    """The offset of the first byte where `actual` and `expected` differ."""
    return next((at for at, (a, b) in enumerate(zip(actual, expected)) if a != b),
                min(len(actual), len(expected)))


def stream_diff(label: str, actual: bytes, expected: bytes) -> str:
    """Where what a stream held parts from what it should have: the sizes,
    the first differing byte with its line and column (all three counted
    from 1), a window of context on both sides, and the line-by-line diff
    when it is short."""
    at = parting(actual, expected)
    line = expected.count(b"\n", 0, at) + 1
    column = at - (expected.rfind(b"\n", 0, at) + 1) + 1
    start = max(at - CONTEXT, 0)
    found = [
        "%s: %d bytes, expected %d; they part at byte %d (line %d, column %d)"
        % (label, len(actual), len(expected), at + 1, line, column),
        "  before:   %s%s" % ("..." if start else "", visible(expected[start:at])),
        "  expected: %s" % window(expected, at),
        "  actual:   %s" % window(actual, at),
    ]
    def lines(data: bytes) -> list:
        return [shown(line, 200) for line in data.split(b"\n")]
    diff = list(difflib.unified_diff(lines(expected), lines(actual),
                                     "expected " + label, "actual " + label,
                                     lineterm="", n=2))
    if len(diff) <= DIFF_LINES:
        found += diff
    else:
        found.append("  (the line diff, %d lines, is left out)" % len(diff))
    return "\n".join(found)


def window(data: bytes, at: int) -> str:
    """The bytes of `data` from `at` on, as far as the context reaches."""
    if at >= len(data):
        return "(the end)"
    rest = data[at:at + CONTEXT]
    return visible(rest) + ("..." if at + CONTEXT < len(data) else "")


def described(stdin: Stdin) -> str:
    if isinstance(stdin, bytes):
        return shown(stdin)
    if isinstance(stdin, InFile):
        return shown(stdin.data) + ", from a regular file"
    if isinstance(stdin, Opened):
        return "from " + stdin.path
    return stdin.what


def outcome_differences(result: subprocess.CompletedProcess, stdout: bytes,
                        stderr: bytes, status: int) -> list:
    """How a run's streams and status differ from the expected ones: one
    entry each for what differs, none when the run did everything right."""
    found = []
    for label, actual, expected in (
            ("standard output", result.stdout or b"", stdout),
            ("standard error", result.stderr or b"", stderr)):
        if actual != expected:
            found.append(stream_diff(label, actual, expected))
    if result.returncode != status:
        found.append("%s, expected %s" % (status_text(result.returncode),
                                          status_text(status)))
    return found


def differences(case: Case, result: subprocess.CompletedProcess) -> str:
    """What a run did wrong, readably, or "" when it did everything right."""
    found = outcome_differences(result, case.stdout, case.stderr, case.status)
    if case.next_reader is not None and result.next_reader != case.next_reader:
        found.append(stream_diff(NEXT_READER, result.next_reader,
                                 case.next_reader))
    if not found:
        return ""
    return "\n".join(["case: %s (%s)" % (case.name, getattr(case, "where", "?")),
                      "standard input: " + described(case.stdin)] + found)


def status_text(returncode: int) -> str:
    """How a run ended, as subprocess gives it: an exit status, or the
    name of the signal that ended it."""
    if returncode < 0:
        try:
            return "ended by " + signal.Signals(-returncode).name
        except ValueError:
            return "ended by signal %d" % -returncode
    return "exit status %d" % returncode


class ProgramTestCase(unittest.TestCase):
    """Compares bytes as stream_diff shows them: where they part, and a
    line-by-line diff when it is short; and exit statuses in words."""

    def setUp(self) -> None:
        self.addTypeEqualityFunc(bytes, self.assert_same_bytes)

    def assert_status(self, returncode: int, expected: int) -> None:
        """How the run ended, an exit status or a signal, is `expected`."""
        if returncode != expected:
            self.fail("%s, expected %s" % (status_text(returncode),
                                           status_text(expected)))

    def assert_same_bytes(self, actual: bytes, expected: bytes, msg=None) -> None:
        """`msg` names the stream or reader that the bytes are from, such as
        "standard error": a comparison that names none is refused, whether
        the bytes differ or not, so that no failure leaves it unsaid."""
        if not msg:
            raise TypeError("assertEqual of bytes needs the name of their "
                            "stream as its message")
        if actual != expected:
            self.fail("\n" + stream_diff(msg, actual, expected))


class ReadableResult(unittest.TextTestResult):
    """Shows a failed check as its own message, which says what was expected
    and what came, followed by the line of the test that failed, instead of
    a traceback. An error, an exception the test did not expect, keeps its
    traceback. Either way the command that reruns the test alone ends it."""

    def _exc_info_to_string(self, err, test) -> str:
        return "%s\n%s\n" % (self.explained(err, test).rstrip("\n"),
                             cli.rerun_line(rerun_command(test)))

    def explained(self, err, test) -> str:
        kind, value, tb = err
        if not issubclass(kind, test.failureException):
            return super()._exc_info_to_string(err, test)
        # The test's own line: neither unittest's nor this module's.
        unittest_dir = os.path.dirname(unittest.__file__)
        frames = [frame for frame in traceback.extract_tb(tb)
                  if os.path.dirname(frame.filename) != unittest_dir
                  and os.path.abspath(frame.filename) != os.path.abspath(__file__)]
        message = str(value).lstrip("\n")
        # A case of the table fails in the one function that checks them all:
        # its name and its diff say everything. Otherwise the test's own
        # line comes first, then the helper's where the check was in one.
        if frames and frames[-1].name != "check":
            message += "\n(at %s)" % "; ".join(
                "%s line %d, in %s" % (os.path.basename(frame.filename),
                                       frame.lineno, frame.name)
                for frame in ([frames[0], frames[-1]] if len(frames) > 1
                              else frames))
        return message + "\n"


test_name = cli.test_name
selected = cli.selected


def rerun_command(test: unittest.TestCase) -> list:
    """The command that runs `test` again, alone, from any folder."""
    return SETUP.rerun + ["-k", test_name(test)]


# Seconds between two looks at a program that has written nothing new, and
# how long it must wait for input before the wait for its output ends.
LOOK_AGAIN = 0.05
INPUT_WAIT = 0.5


# poll(2) and ppoll(2) by the kind of process that makes them: a program
# under an emulator or valgrind makes the build machine's calls.
POLL_CALLS = {"x86_64": {7, 271}, "i386": {168, 309}, "aarch64": {73}}


def polls_standard_input(pid: int, number: int, arguments: list) -> bool:
    """Whether the call `number` polls descriptor 0 alone for input."""
    machine = os.uname().machine
    with open("/proc/%d/exe" % pid, "rb") as program:
        if machine == "x86_64" and program.read(5)[4:] == b"\x01":  # ELF32
            machine = "i386"
    if number not in POLL_CALLS.get(machine, ()) or int(arguments[1], 16) != 1:
        return False
    with open("/proc/%d/mem" % pid, "rb") as memory:
        memory.seek(int(arguments[0], 16))
        fd, events, _ = struct.unpack("ihh", memory.read(8))
    return fd == 0 and bool(events & select.POLLIN)


def waits_for_input(process) -> bool:
    """Whether `process` sleeps in a system call on its standard input, as
    /proc says: asleep, in a read of descriptor 0 or a poll of it alone.
    False where /proc does not say."""
    try:
        with open("/proc/%d/syscall" % process.pid) as call:
            number, *arguments = call.read().split()
        if stat_fields(process.pid)[0] != "S" or not number.isdigit():
            return False
        return arguments[0] == "0x0" or polls_standard_input(
            process.pid, int(number), arguments)
    except (OSError, IndexError, ValueError, struct.error):
        return False


class OutputWait:
    """A wait for output from `process` that ends early once the process
    has waited for input for INPUT_WAIT seconds without writing: what it
    was to write then never comes."""

    def __init__(self, process) -> None:
        self.process = process
        self.deadline = time.monotonic() + SETUP.timeout
        self.waiting_since = None
        self.for_input = False  # whether the wait ended that way

    def ready(self, fd: int) -> bool:
        """Waits until `fd` has bytes or the wait is over; False when over."""
        while True:
            now = time.monotonic()
            if now >= self.deadline:
                return False
            ready, _, _ = select.select([fd], [], [],
                                        min(self.deadline - now, LOOK_AGAIN))
            if ready:
                self.waiting_since = None
                return True
            if self.process is None or not waits_for_input(self.process):
                self.waiting_since = None
            elif self.waiting_since is None:
                self.waiting_since = time.monotonic()
            elif time.monotonic() - self.waiting_since >= INPUT_WAIT:
                self.for_input = True
                return False


def read_exactly(stream, expected: bytes, process=None) -> bytes:
    """Reads from a pipe until it holds as many bytes as `expected`, or
    until `process`, which writes into it, waits for input instead."""
    received = b""
    wait = OutputWait(process)
    while len(received) < len(expected) and wait.ready(stream.fileno()):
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

    def read_some(self, wait: OutputWait) -> bool:
        if not wait.ready(self.master):
            return False
        try:
            chunk = os.read(self.master, 4096)
        except OSError as error:  # Linux says EIO once the program has gone.
            if error.errno != errno.EIO:
                raise
            chunk = b""
        self.text += chunk
        return bool(chunk)

    def wait_for(self, prompt: bytes) -> str:
        """Waits for `prompt` to end what appeared since the last keys; ""
        once it has, or why it never will."""
        wait = OutputWait(self.process)
        while not self.text[self.typed_at:].endswith(prompt):
            if not self.read_some(wait):
                if wait.for_input:
                    return "the program waits for input"
                return "the time, %g s, ran out" % SETUP.timeout
        return ""

    def type(self, keys: bytes) -> None:
        self.typed_at = len(self.text)
        os.write(self.master, keys)

    def wait_for_exit(self) -> int:
        wait = OutputWait(None)
        while self.read_some(wait):
            pass
        return self.process.wait(SETUP.timeout)

    def close(self) -> None:
        self.process.kill()
        self.process.wait()
        os.close(self.master)


# fcntl's requests on a pipe's size, where this Python lacks the names.
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


class SmallPipe:
    """A pipe that holds one page, so that a writer fills it quickly."""

    def __init__(self, blocking: bool = True) -> None:
        self.read_end, self.write_end = os.pipe()
        self.size = fcntl.fcntl(self.write_end, F_SETPIPE_SZ, 4096)
        os.set_blocking(self.write_end, blocking)

    def __enter__(self) -> "SmallPipe":
        return self

    def __exit__(self, *_) -> None:
        close_quietly([self.read_end, self.write_end])

    def close_write_end(self) -> None:
        os.close(self.write_end)
        self.write_end = -1

    def read_slowly(self, process, pause: float = 0.0, pages: int = -1) -> bytes:
        """What `process` writes into the pipe, to the end or for `pages`
        pages, read a page at a time and only while the process sleeps: it
        has all its input, so then it is waiting for room in the pipe.
        `pause` lets it wait that much longer each time."""
        received = b""
        while pages != 0:
            pages -= 1
            wait_until_asleep(process)
            time.sleep(pause)
            chunk = os.read(self.read_end, self.size)
            if not chunk:
                break
            received += chunk
        return received


def stat_fields(pid: int) -> list:
    """The fields of /proc/PID/stat after the command's name: the state
    first, then on as proc(5) numbers them from the fourth."""
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()


def wait_until_asleep(process) -> None:
    """Waits until `process` sleeps in a system call, or has ended."""
    deadline = time.monotonic() + SETUP.timeout
    while process.poll() is None:
        try:
            if stat_fields(process.pid)[0] == "S":
                return
        except FileNotFoundError:
            return
        if time.monotonic() > deadline:
            raise AssertionError("the program never waited")
        time.sleep(0.001)


def wait_until_empty(pipe_end: int) -> None:
    """Waits until the pipe of `pipe_end` holds no byte: its reader took all."""
    deadline = time.monotonic() + SETUP.timeout
    waiting = array.array("i", [0])
    while True:
        fcntl.ioctl(pipe_end, termios.FIONREAD, waiting)
        if waiting[0] == 0:
            return
        if time.monotonic() > deadline:
            raise AssertionError("the program never read the pipe")
        time.sleep(0.001)


def unprivileged_user() -> Optional[dict]:
    """Popen's arguments that run a child as an ordinary user: none when
    this process is not root, the user "nobody" when it is; None when root
    has no such user to become."""
    if os.geteuid() != 0:
        return {}
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}


# ptrace(2)'s requests to attach to a process and to leave it again.
PTRACE_ATTACH = 16
PTRACE_DETACH = 17


def as_user(user: dict, question) -> list:
    """The words that `question()` gives in a child running as `user`
    (Popen's arguments, as unprivileged_user gives them)."""
    answer_read, answer_write = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(answer_read)
            if user:
                os.setgroups([])
                os.setgid(user["group"])
                os.setuid(user["user"])
            os.write(answer_write, " ".join(question()).encode())
        finally:
            os._exit(0)
    os.close(answer_write)
    with os.fdopen(answer_read, "rb") as answer:
        words = answer.read().decode().split()
    os.waitpid(child, 0)
    return words


def may_run(user: dict, program: str) -> bool:
    """Whether `user` may read and run `program`, as an emulator must."""
    return as_user(user, lambda: ["yes"] if os.access(
        program, os.R_OK | os.X_OK) else []) == ["yes"]


def runnable_by(user: dict, program: str, scratch: str) -> Optional[str]:
    """`program`, or a copy of it in the folder `scratch` when a folder on
    its way is closed to `user` (as a fresh clone's may be); None when
    `user` may run neither."""
    if may_run(user, program):
        return program
    os.chmod(scratch, 0o755)
    copy = os.path.join(scratch, os.path.basename(program))
    shutil.copy2(program, copy)
    return copy if may_run(user, copy) else None


def refusals_to_read(pid: int, user: dict) -> list:
    """Which of attaching with ptrace(2), opening /proc/PID/mem and reading
    /proc/PID/environ a child running as `user` is refused, in that order."""
    def try_each() -> list:
        refused = []
        libc = ctypes.CDLL(None, use_errno=True)
        ptrace = libc.ptrace
        ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p,
                           ctypes.c_void_p]
        if ptrace(PTRACE_ATTACH, pid, None, None) == 0:
            os.waitpid(pid, 0)
            ptrace(PTRACE_DETACH, pid, None, None)
        else:
            refused.append("attach")
        for name in ("mem", "environ"):
            try:
                with open("/proc/%d/%s" % (pid, name), "rb") as file:
                    if name == "environ":
                        file.read()
            except PermissionError:
                refused.append(name)
        return refused
    return as_user(user, try_each)


def quit_and_wait(process) -> int:
    """Sends SIGQUIT, as Ctrl-\\ does, and returns the raw wait status."""
    process.send_signal(signal.SIGQUIT)
    _, status = os.waitpid(process.pid, 0)
    process.returncode = -signal.SIGQUIT
    return status


def unittest_tests(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from unittest_tests(test)
        else:
            yield test


def main() -> None:
    """Answers --help; anything else is refused, with status 2."""
    parser = cli.ArgumentParser(
        prog="harness.py",
        description="The harness of the console tests, imported by "
        "console_test.py: run that, which takes the program to test.")
    parser.parse_args()
    parser.error("this module runs no test: run console_test.py PHONEBOOK")


if __name__ == "__main__":
    main()
