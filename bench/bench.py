#!/usr/bin/env python3
"""Times phonebook on scripted workloads against the floor of the same pipe,
or counts the instructions it spends on each command; --help gives its
options. (bench/run.sh builds the release program first and passes it.)

Whatever it measures, it first checks that the program's standard output,
standard error and exit status match the expected ones byte for byte, and
refuses to measure a build that differs: it says where the output parts
from the expected, and how to rerun it. A later run stops it too, with
no figure from that run, where the program does not exit with status 0
as it did in the check, or the measuring tool (strace, GNU time,
valgrind) fails or gives no figure. Then it prints the number of
commands, the median wall time of alternating runs of
`phonebook < in | cat > /dev/null` and of the floor
`cat < expected | cat > /dev/null`, their ratio, how many times its input
its output is, the number of write(2) calls the program makes, and its
peak RSS at 1,000 and 1,000,000 commands (both scaled), and after the
table what the floor is. The table goes to standard output; progress
lines, which tell what runs, and errors go to standard error.

With --instructions it prints instead the instructions per command that
valgrind counts, from two runs of different sizes, so that start-up drops
out: figures that the machine's load does not move.

With --startup it prints what one start costs, a fresh copy of the
program run with an empty environment on the single line EXIT: the
instructions that valgrind counts, and the median peak RSS of --runs runs
with address space randomisation off. Randomisation moves the peak of an
unchanged build by more than a change may take, and so does the program's
file itself; with randomisation off and a fresh copy, nearly every run
gives the same figure.
"""

import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # measuring leaves the tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests"))
import cli  # noqa: E402
import dialogue  # noqa: E402
import harness  # noqa: E402

# Commands per timed run: large enough that start-up is a small part.
SIZES = {"add": 100_000, "search": 20_000, "mixed": 100_000, "errors": 100_000}
# Commands of the two runs whose difference gives the cost of one command.
COUNTED_SIZES = (2_000, 4_000)
RSS_SIZES = (1_000, 1_000_000)
# What a start-up is given: the one line that ends the run.
STARTUP_INPUT = b"EXIT\n"


class RunFailed(Exception):
    """A run that did not end as the checked run did, with exit status 0:
    no figure is taken from it. Its text says which run, and how it ended."""


def check_ended(what: str, returncode: int) -> None:
    """Raises RunFailed unless the run that `what` names exited with 0."""
    if returncode != 0:
        raise RunFailed("%s: %s, where the checked run exited with status 0"
                        % (what, harness.status_text(returncode)))


def without(path: str) -> str:
    """`path`, with what an earlier run left there removed: a run that
    fails to write its report must not leave the last one's figure."""
    if os.path.exists(path):
        os.remove(path)
    return path


def pipe_time(first_command, stdin_path: str) -> float:
    """Seconds for `first_command < stdin_path 2>/dev/null | cat >/dev/null`;
    RunFailed where either side fails."""
    start = time.perf_counter()
    with open(stdin_path, "rb") as stdin:
        producer = subprocess.Popen(first_command, stdin=stdin,
                                    stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        consumer = subprocess.Popen(["cat"], stdin=producer.stdout,
                                    stdout=subprocess.DEVNULL)
        producer.stdout.close()
        producer.wait()
        consumer.wait()
    elapsed = time.perf_counter() - start
    check_ended("a timed run of " + shlex.join(first_command),
                producer.returncode)
    check_ended("the cat after a timed run of " + shlex.join(first_command),
                consumer.returncode)
    return elapsed


def write_calls(phonebook: str, stdin_path: str, scratch: str) -> int:
    """The write(2) calls of one run, as strace counts them; RunFailed
    where strace or the program fails, or strace counts none."""
    summary = without(os.path.join(scratch, "strace.txt"))
    with open(stdin_path, "rb") as stdin:
        producer = subprocess.Popen(
            ["strace", "-qq", "-c", "-e", "trace=write", "-o", summary, phonebook],
            stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        consumer = subprocess.run(["cat"], stdin=producer.stdout,
                                  stdout=subprocess.DEVNULL)
        producer.stdout.close()
        producer.wait()
    what = "strace, counting the write calls of " + phonebook
    check_ended(what, producer.returncode)
    check_ended("the cat after " + what, consumer.returncode)
    with open(summary) as text:
        for line in text:
            fields = line.split()
            if fields and fields[-1] == "write":
                return int(fields[3])
    # The checked run wrote its output, so a summary without the call is
    # one that this script cannot read.
    raise RunFailed("%s: its summary holds no write line" % what)


def peak_rss_kib(phonebook: str, stdin_path: str, scratch: str,
                 wrapper=(), env=None) -> int:
    """The peak RSS of one run, as GNU time gives it, run under the
    `wrapper` command where one is given; RunFailed where the run fails."""
    # GNU time starts the program from its own small process: a child of this
    # one would inherit the whole interpreter's size in its high-water mark.
    report = without(os.path.join(scratch, "rss.txt"))
    command = list(wrapper) + ["/usr/bin/time", "-f", "%M", "-o", report,
                               phonebook]
    with open(stdin_path, "rb") as stdin:
        returncode = subprocess.run(command, stdin=stdin, env=env,
                                    stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode
    lines = []
    if os.path.exists(report):
        with open(report) as text:
            lines = text.read().splitlines()
    # GNU time exits with the program's status, or 128 and the signal's
    # number, and its report's first line says which.
    ended = re.fullmatch(r"Command terminated by signal (\d+)",
                         lines[0] if lines else "")
    what = "GNU time, measuring the peak RSS of " + phonebook
    check_ended(what, -int(ended.group(1)) if ended else returncode)
    if not re.fullmatch(r"\d+", lines[-1] if lines else ""):
        raise RunFailed("%s: its report ends in no size" % what)
    return int(lines[-1])


def instructions(phonebook: str, stdin_path: str, scratch: str,
                 env=None) -> int:
    """The instructions that one run executes, as valgrind counts them;
    RunFailed where the run fails."""
    log = without(os.path.join(scratch, "callgrind.log"))
    with open(stdin_path, "rb") as stdin:
        returncode = subprocess.run(
            ["valgrind", "--tool=callgrind", "--log-file=" + log,
             "--callgrind-out-file=" + os.devnull, phonebook],
            stdin=stdin, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env=env).returncode
    what = "valgrind, counting the instructions of " + phonebook
    check_ended(what, returncode)
    with open(log) as text:
        collected = re.search(r"Collected : (\d+)", text.read())
    if not collected:
        raise RunFailed("%s: its log gives no count" % what)
    return int(collected.group(1))


def same_output(phonebook: str, prefix: str, what: str, env=None) -> bool:
    """Whether the program, given PREFIX.in, writes PREFIX.out and PREFIX.err
    and exits with status 0; where it does not, says on standard error
    where its output parts from the expected, and how to rerun the check."""
    with open(prefix + ".in", "rb") as stdin:
        result = subprocess.run([phonebook], stdin=stdin, capture_output=True,
                                env=env)
    with open(prefix + ".out", "rb") as out, open(prefix + ".err", "rb") as err:
        found = harness.outcome_differences(result, out.read(), err.read(), 0)
    if found:
        rerun = ["python3", os.path.abspath(__file__)] + [
            os.path.abspath(argument) if os.path.exists(argument) else argument
            for argument in sys.argv[1:]]
        print("bench: %s: the output differs from the expected; not measuring"
              "\n%s\nrerun it: %s" % (what, "\n".join(found), shlex.join(rerun)),
              file=sys.stderr)
    return not found


def scaled(commands: int, scale: float) -> int:
    return max(1, int(commands * scale))


def time_workloads(phonebook: str, options, scratch: str) -> int:
    print("%-7s %9s %12s %10s %7s %7s %9s %10s %10s" % (
        "", "commands", "phonebook", "floor", "ratio", "out/in", "writes",
        "RSS %s" % short(scaled(RSS_SIZES[0], options.scale)),
        "RSS %s" % short(scaled(RSS_SIZES[1], options.scale))))
    for kind, size in SIZES.items():
        prefix = os.path.join(scratch, kind)
        commands = scaled(size, options.scale)
        print("bench: %s, %d commands, %d runs" % (kind, commands, options.runs),
              file=sys.stderr, flush=True)
        dialogue.write(kind, commands, prefix)
        if not same_output(phonebook, prefix, kind):
            return 1
        program, floor = [], []
        for _ in range(options.runs):
            program.append(pipe_time([phonebook], prefix + ".in"))
            floor.append(pipe_time(["cat", prefix + ".out"], os.devnull))
        writes = write_calls(phonebook, prefix + ".in", scratch)
        rss = []
        for rss_commands in RSS_SIZES:
            rss_commands = scaled(rss_commands, options.scale)
            dialogue.write(kind, rss_commands, prefix + "-rss", input_only=True)
            rss.append(peak_rss_kib(phonebook, prefix + "-rss.in", scratch))
            os.remove(prefix + "-rss.in")
        program_ms = statistics.median(program) * 1000
        floor_ms = statistics.median(floor) * 1000
        growth = os.path.getsize(prefix + ".out") / os.path.getsize(prefix + ".in")
        print("%-7s %9d %10.1fms %8.1fms %6.2fx %6.1fx %9d %7d KiB %6d KiB" % (
            kind, commands, program_ms, floor_ms, program_ms / floor_ms,
            growth, writes, rss[0], rss[1]), flush=True)
    print("The floor, cat < expected | cat, reads the expected output from a "
          "file before\nit writes it; where the output is many times the input "
          "(out/in), the program\nreads far less, and can come in under it.")
    return 0


def count_workloads(phonebook: str, options, scratch: str) -> int:
    small, large = (scaled(size, options.scale) for size in COUNTED_SIZES)
    if large <= small:
        print("bench: --scale %g leaves too few commands to count" % options.scale,
              file=sys.stderr)
        return 2
    print("%-7s %14s %14s %16s" % ("", "at %d" % small, "at %d" % large,
                                    "per command"))
    for kind in SIZES:
        print("bench: %s, instructions at %d and %d commands" % (kind, small, large),
              file=sys.stderr, flush=True)
        counts = []
        for commands in (small, large):
            prefix = os.path.join(scratch, "%s-%d" % (kind, commands))
            dialogue.write(kind, commands, prefix)
            if not same_output(phonebook, prefix, kind):
                return 1
            counts.append(instructions(phonebook, prefix + ".in", scratch))
        per_command = (counts[1] - counts[0]) / (large - small)
        print("%-7s %14d %14d %16.0f" % (kind, counts[0], counts[1], per_command),
              flush=True)
    return 0


def measure_startup(phonebook: str, options, scratch: str) -> int:
    # A copy of its own: the peak counts the pages of the program's file
    # that the kernel maps, and those vary with the file itself, so that
    # the same binary peaks higher or lower where the linker left it than
    # copied. The copy also gives every build the same path, whose length
    # the loader's instructions follow.
    program = os.path.join(scratch, "phonebook")
    shutil.copy2(phonebook, program)
    prefix = os.path.join(scratch, "startup")
    stdout, stderr, _ = dialogue.run(STARTUP_INPUT).outputs()
    for suffix, data in (("in", STARTUP_INPUT), ("out", stdout), ("err", stderr)):
        with open("%s.%s" % (prefix, suffix), "wb") as file:
            file.write(data)
    if not same_output(program, prefix, "start-up", env={}):
        return 1
    stdin_path = prefix + ".in"
    print("bench: start-up, instructions once and peak RSS %d times"
          % options.runs, file=sys.stderr, flush=True)
    counted = instructions(program, stdin_path, scratch, env={})
    peaks = [peak_rss_kib(program, stdin_path, scratch, wrapper=("setarch", "-R"),
                          env={})
             for _ in range(options.runs)]
    print("start-up instructions: %d" % counted)
    print("start-up peak RSS: %d KiB (median of %d runs, from %d to %d KiB)"
          % (statistics.median(peaks), len(peaks), min(peaks), max(peaks)))
    return 0


def short(commands: int) -> str:
    for unit, size in (("M", 1_000_000), ("k", 1_000)):
        if commands >= size and commands % size == 0:
            return "%d%s" % (commands // size, unit)
    return str(commands)


def parse_arguments(arguments: list, for_run_sh: bool = False):
    """bench.py's options; for_run_sh gives bench/run.sh's, which are the
    same but --phonebook, since it builds the program and passes it."""
    parser = cli.ArgumentParser(
        prog="bench/run.sh" if for_run_sh else "bench.py",
        description="Builds the release program and runs bench/bench.py on "
        "it with these options; installs strace, GNU time and valgrind "
        "first where they are missing." if for_run_sh else
        "Times the program on four scripted workloads against "
        "the floor of the same pipe, or counts its instructions per command.")
    if not for_run_sh:
        parser.add_argument("--phonebook", required=True, type=cli.program,
                            metavar="PHONEBOOK",
                            help="the program to measure, such as "
                            "build/release/phonebook (bench/run.sh builds it)")
    parser.add_argument("--runs", type=cli.positive_count, default=21,
                        metavar="N",
                        help="timed runs of each workload and of its floor, "
                        "whose medians are compared (default: %(default)s)")
    parser.add_argument("--scale", type=cli.positive_number, default=1.0,
                        metavar="X",
                        help="multiplies the number of commands of every "
                        "workload and of the memory measurement "
                        "(default: %(default)s)")
    measures = parser.add_mutually_exclusive_group()
    measures.add_argument("--instructions", action="store_true",
                          help="count instructions per command with valgrind "
                          "instead of timing")
    measures.add_argument("--startup", action="store_true",
                          help="measure one start instead: its instructions, "
                          "and the median peak RSS of --runs runs")
    return parser, parser.parse_args(arguments)


def main() -> int:
    parser, options = parse_arguments(sys.argv[1:])
    phonebook = os.path.abspath(options.phonebook)
    with tempfile.TemporaryDirectory() as scratch:
        if options.instructions or options.startup:
            if shutil.which("valgrind") is None:
                parser.error("--instructions and --startup need valgrind, "
                             "which is not installed")
        if options.startup and not (shutil.which("setarch")
                                    and os.access("/usr/bin/time", os.X_OK)):
            parser.error("--startup needs setarch and GNU time "
                         "(/usr/bin/time), which are not both installed")
        try:
            if options.instructions:
                return count_workloads(phonebook, options, scratch)
            if options.startup:
                return measure_startup(phonebook, options, scratch)
            return time_workloads(phonebook, options, scratch)
        except RunFailed as failure:
            print("bench: %s; not measuring" % failure, file=sys.stderr)
            return 1


if __name__ == "__main__":
    sys.exit(main())
