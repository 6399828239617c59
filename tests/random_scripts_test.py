#!/usr/bin/env python3
"""Runs the phonebook binary on seeded random scripts and compares its
standard output, standard error and exit status byte for byte with those of
a model of the dialogue (dialogue.py beside it), within a time limit.

usage: random_scripts_test.py PHONEBOOK [--seed N] [--count N]

A failure prints the seed and the script, so that it can be replayed.
"""

import argparse
import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import dialogue  # noqa: E402

TIMEOUT = 60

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


def first_difference(actual: bytes, wanted: bytes) -> str:
    at = next((i for i, (a, b) in enumerate(zip(actual, wanted)) if a != b),
              min(len(actual), len(wanted)))
    return "at byte %d: %r instead of %r" % (
        at, actual[at:at + 60], wanted[at:at + 60])


def problems(result: subprocess.CompletedProcess, model) -> list:
    """How one run differs from the model's dialogue."""
    found = []
    stdout, stderr, status = model.outputs()
    if result.stdout != stdout:
        found.append("standard output " + first_difference(result.stdout, stdout))
    if result.stderr != stderr:
        found.append("standard error " + first_difference(result.stderr, stderr))
    if result.returncode != status:
        found.append("exit status %d instead of %d" % (result.returncode, status))
    return found


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("phonebook")
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--count", type=int, default=150)
    options = parser.parse_args()
    rng = random.Random(options.seed)
    failures = 0
    filled = 0
    for number in range(options.count):
        script = random_script(rng)
        model = dialogue.run(script)
        filled += len(model.book) == dialogue.CAPACITY
        try:
            result = subprocess.run(
                [options.phonebook], input=script, capture_output=True,
                timeout=TIMEOUT,
            )
            found = problems(result, model)
        except subprocess.TimeoutExpired:
            found = ["no end within %d s" % TIMEOUT]
        if found:
            failures += 1
            print("script %d of seed %d: %s\n%r\n"
                  % (number, options.seed, "; ".join(found), script))
    # The scripts must reach the full book, or they test too little of it.
    print("%d scripts filled the book" % filled)
    if filled == 0:
        print("the scripts of seed %d never filled the book" % options.seed)
        failures += 1
    print("%d passed, %d failed" % (options.count - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
