#!/usr/bin/env python3
"""Runs the phonebook binary on seeded random scripts and checks what must
hold for every input: it ends in time with status 0, standard error holds
only "Command not found" lines, and every listing line is 65 bytes.

usage: random_scripts_test.py PHONEBOOK [--seed N] [--count N]

A failure prints the seed and the script, so that it can be replayed.
"""

import argparse
import random
import re
import subprocess
import sys

TIMEOUT = 60
HEADER = b"     index|first name|last name |nickname  |phone num.|darkest s."
ROW = re.compile(rb" {0,9}\d{1,10}\|")
NOT_FOUND = b"Command not found\n"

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


def problems(stdout: bytes, stderr: bytes, status: int, rows_seen: list) -> list:
    """What is wrong with one run; counts the listing rows it checked."""
    found = []
    if status != 0:
        found.append("exit status %d" % status)
    if stderr.replace(NOT_FOUND, b""):
        found.append("standard error holds more than %r" % NOT_FOUND)
    lines = stdout.split(b"\n")
    for number, line in enumerate(lines):
        if not line.endswith(HEADER):
            continue
        rows = 0
        for row in lines[number + 1:]:
            if not ROW.match(row) or not row.startswith(b"%10d|" % rows):
                break
            if len(row) != 65:
                found.append("listing row of %d bytes: %r" % (len(row), row))
            rows += 1
        rows_seen[0] += rows
        if rows > 8:
            found.append("listing of %d rows" % rows)
    return found


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("phonebook")
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--count", type=int, default=150)
    options = parser.parse_args()
    rng = random.Random(options.seed)
    failures = 0
    rows_seen = [0]
    for number in range(options.count):
        script = random_script(rng)
        try:
            result = subprocess.run(
                [options.phonebook], input=script, capture_output=True,
                timeout=TIMEOUT,
            )
            found = problems(
                result.stdout, result.stderr, result.returncode, rows_seen
            )
            if found:
                found.append("standard error: %r" % result.stderr[:2000])
        except subprocess.TimeoutExpired:
            found = ["no end within %d s" % TIMEOUT]
        if found:
            failures += 1
            print("script %d of seed %d: %s\n%r\n"
                  % (number, options.seed, "; ".join(found), script))
    if rows_seen[0] == 0:
        print("the scripts of seed %d never listed a contact" % options.seed)
        failures += 1
    print("%d listing rows checked" % rows_seen[0])
    print("%d passed, %d failed" % (options.count - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
