#!/usr/bin/env python3
"""Runs the phonebook binary on seeded random scripts and compares its
standard output, standard error and exit status byte for byte with those of
a model of the dialogue (dialogue.py beside it), within a time limit.

usage: random_scripts_test.py [--seed N] [--index I] [--replay PATH [PATH ...]]
                              [--differing-to FILE] [--emulator COMMAND]
                              PHONEBOOK

--seed N with --index I runs that one script; --differing-to FILE goes
with --replay.

Each failing script prints the command that runs exactly that script again
(its seed and index). The first few (SHOWN_FAILURES) are also written to
failed-scripts/ beside the program, as seedS-scriptI.in, which the failure
names, and show where each stream parts from the model's. --replay runs the given
standard inputs instead (files, or directories of them, such as the
fuzzer's seeds and the inputs it kept), each checked against the model the
same way.
"""

import os
import random
import shlex
import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
import dialogue  # noqa: E402
from harness import outcome_differences  # noqa: E402

TIMEOUT = 60
# Random scripts a run checks.
SCRIPTS = 150
# Failing scripts shown in full; each one after them gets a line.
SHOWN_FAILURES = 3

PIECES = [
    b"", b" ", b"\t", b"\r", b"\0", b"|", b".", b"-", b"+", b"7", b"0", b"1",
    b"Jane", b"Doe", b"\xc3\xa9", b"\xe2\x82\xac", b"\xff", b"\xc3",
    b"ADD", b"SEARCH", b"EXIT", b"99999999999", b"-2147483649",
]


def random_value(rng: random.Random) -> bytes:
    if rng.random() < 0.02:
        return bytes([rng.randrange(256) for _ in range(rng.randrange(5000))])
    return b"".join(rng.choice(PIECES) for _ in range(rng.randrange(8)))


def random_line(rng: random.Random) -> bytes:
    roll = rng.random()
    if roll < 0.3:
        return b"ADD"
    if roll < 0.5:
        return b"SEARCH"
    if roll < 0.52:
        return b"EXIT"
    return random_value(rng).replace(b"\n", b"")


def random_script(rng: random.Random) -> bytes:
    lines = [random_line(rng) for _ in range(rng.randrange(200))]
    script = b"\n".join(lines)
    if rng.random() < 0.7:
        script += b"\n"
    return script


def check(command: list, script: bytes, model) -> list:
    """How the run of `command`, the program, on `script` differs from
    `model`, the model's dialogue on it."""
    try:
        result = subprocess.run(command, input=script, capture_output=True,
                                timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return ["no end within %d s" % TIMEOUT]
    return outcome_differences(result, *model.outputs())


def replayed_files(paths) -> list:
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += sorted(os.path.join(path, name) for name in os.listdir(path)
                            if os.path.isfile(os.path.join(path, name)))
        else:
            files.append(path)
    return files


def replay(command: list, paths, differing_to: str, rerun: list) -> int:
    """Checks each input against the model, and ends with a summary that
    names every input that differs and its first difference, then the
    command that replays the first, `rerun` and its path; writes their
    paths to `differing_to`, where it is given, one a line."""
    files = replayed_files(paths)
    differing = []
    differing_paths = []
    for path in files:
        with open(path, "rb") as file:
            script = file.read()
        found = check(command, script, dialogue.run(script))
        if found:
            differing.append("  %s: %s" % (path, found[0].splitlines()[0]))
            differing_paths.append(path)
            print("%s:\n%s\n" % (path, "\n".join(found)))
    print("%d inputs replayed, %d differ from the model%s"
          % (len(files), len(differing), ":" if differing else ""))
    for line in differing:
        print(line)
    if differing_paths:
        print(cli.rerun_line(
            rerun + ["--replay", os.path.abspath(differing_paths[0])]))
    if differing_to:
        with open(differing_to, "w") as listed:
            listed.writelines(path + "\n" for path in differing_paths)
    if not files:
        print("no input to replay in %s" % " ".join(paths))
    return 1 if differing or not files else 0


def report(script: bytes, found: list, number: int, failures: int,
           options) -> None:
    """Says how to run a failing script again; the first few are kept in a
    file and shown with where they part from the model."""
    rerun = rerun_prefix(options) + ["--seed", str(options.seed),
                                      "--index", str(number)]
    if failures > SHOWN_FAILURES:
        print("script %d of seed %d differs too\n%s" % (
            number, options.seed, cli.rerun_line(rerun)))
        return
    kept_dir = os.path.join(os.path.dirname(os.path.abspath(options.phonebook)),
                            "failed-scripts")
    os.makedirs(kept_dir, exist_ok=True)
    kept = os.path.join(kept_dir, "seed%d-script%d.in" % (options.seed, number))
    with open(kept, "wb") as file:
        file.write(script)
    print("script %d of seed %d differs from the model; it is in %s\n%s\n%s\n"
          % (number, options.seed, kept, "\n".join(found), cli.rerun_line(rerun)))


def rerun_prefix(options) -> list:
    """The command that runs this script on the same program, from any
    folder."""
    rerun = ["python3", os.path.abspath(__file__),
             os.path.abspath(options.phonebook)]
    if options.emulator:
        rerun += ["--emulator", options.emulator]
    return rerun


def main() -> int:
    parser = cli.ArgumentParser(
        prog="random_scripts_test.py",
        description="Checks the program byte for byte against a model of the "
        "dialogue, on random scripts or on given inputs.")
    parser.add_argument("phonebook", metavar="PHONEBOOK", type=cli.program,
                        help="the program to test")
    parser.add_argument("--seed", type=int, default=20261222, metavar="N",
                        help="the seed of the random scripts, so that a run "
                        "can be repeated exactly (default: %(default)s)")
    parser.add_argument("--index", type=int, metavar="I",
                        help="run only script I of the seed, counting from 0, "
                        "as a failure's rerun command does")
    parser.add_argument("--replay", nargs="+", metavar="PATH",
                        type=cli.existing_path,
                        help="replay these inputs (files or directories) "
                        "instead of random scripts")
    parser.add_argument("--differing-to", metavar="FILE",
                        type=cli.file_to_write,
                        help="with --replay, also write the path of each "
                        "input that differs to FILE, one a line")
    parser.add_argument("--emulator", default="", metavar="COMMAND",
                        type=cli.command,
                        help="run the program, built for another machine, "
                        "under COMMAND (qemu-user)")
    options = parser.parse_args()
    command = shlex.split(options.emulator) + [options.phonebook]
    if options.differing_to and not options.replay:
        parser.error("--differing-to goes with --replay")
    if options.replay:
        return replay(command, options.replay, options.differing_to,
                      rerun_prefix(options))
    count = SCRIPTS
    if options.index is not None:
        if options.index < 0:
            parser.error("--index counts from 0")
        count = options.index + 1
    rng = random.Random(options.seed)
    failures = 0
    filled = 0
    for number in range(count):
        script = random_script(rng)
        if options.index is not None and number != options.index:
            continue
        model = dialogue.run(script)
        filled += len(model.book) == dialogue.CAPACITY
        found = check(command, script, model)
        if found:
            failures += 1
            report(script, found, number, failures, options)
    if options.index is not None:
        print("script %d of seed %d %s" % (
            options.index, options.seed, "failed" if failures else "passed"))
        return 1 if failures else 0
    print("%d scripts filled the book" % filled)
    # The scripts must reach the full book, or the run tests too little of
    # the dialogue, however its scripts did.
    if filled == 0:
        print("the run fails: no script of seed %d in %d filled the book"
              % (options.seed, count))
    print("%d passed, %d failed" % (count - failures, failures))
    return 1 if failures or filled == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
