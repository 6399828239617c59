#!/usr/bin/env python3
"""Runs every command of the fenced sh blocks of the project's documents, in
the order they give them, in a scratch clone of the tree, and checks what
the text around each promises where this test knows it.

usage: documents_test.py [--dry-run] SOURCE_DIR [DOCUMENT...]

DOCUMENT defaults to SOURCE_DIR's README.md and CONTRIBUTING.md; a document
given by its path is read from there, and its commands still run in the
clone. A command must end with status 0, within its time, and print or
leave what this test knows it promises. A few commands run in a short
form, or not at all, each for the reason that RULES gives; the rest run as
they stand. A failure names the document's line.
--dry-run lists each command and how it would be tried, and runs nothing.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
from typing import Callable, NamedTuple, Optional

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

TIMEOUT = 900  # seconds that one command may take


class Command(NamedTuple):
    document: str
    line: int  # counted from 1
    text: str


def as_it_stands(command: str) -> str:
    return command


class Rule(NamedTuple):
    """How the commands that `pattern` matches are tried."""
    pattern: str
    runs: bool = True  # False: the command is not run, for `reason`
    form: Callable[[str], str] = as_it_stands  # the command as run
    reason: str = ""
    # What the run must have done besides ending with status 0: a problem
    # to report, or "". It gets the run, the clone's folder and the command.
    check: Optional[Callable[[subprocess.CompletedProcess, str, str], str]] = None
    statuses: tuple = (0,)  # the exit statuses that count as success


def ends_at_the_prompt(result, *_) -> str:
    if not result.stdout.endswith(b"command: "):
        return "the program's output does not end with the prompt: %r" % (
            result.stdout[-200:],)
    return ""


def lists_steps(result, *_) -> str:
    if b"its steps, in order:" not in result.stdout:
        return "it lists no steps"
    return ""


def made_packages(folder: str):
    def check(_, clone: str, __) -> str:
        made = [name for pattern in ("phonebook_*.deb", "phonebook-*.tar.gz")
                for name in glob.glob(os.path.join(clone, folder, pattern))]
        return "" if len(made) == 2 else "packages in %s: %s" % (folder, made)
    return check


def installed(expected: bool):
    """Whether the program is under the prefix that with_placeholders
    gives, staged where the command stages it."""
    def check(_, clone: str, command: str) -> str:
        program = os.path.join(clone, "scratch-prefix", "bin", "phonebook")
        if command.startswith("DESTDIR="):
            program = os.path.join(clone, "scratch-stage") + program
        if os.path.exists(program) != expected:
            return "%s is %s" % (program, "missing" if expected else "left")
        return ""
    return check


def with_placeholders(command: str) -> str:
    """The documents' `DIR` and `STAGE` as folders of the clone's."""
    command = re.sub(r"\bDIR\b", "$PWD/scratch-prefix", command)
    return re.sub(r"\bSTAGE\b", "$PWD/scratch-stage", command)


def appended(*arguments: str) -> Callable[[str], str]:
    return lambda command: command + " " + " ".join(arguments)


RULES = [
    Rule(r"^bash scripts/check$", runs=False,
         reason="it is the whole check, which installs packages as root and "
         "takes many minutes: CI runs it as .ci/run"),
    Rule(r"^bash scripts/check --dry-run$",
         check=lists_steps, statuses=(0, 1),
         reason="status 1 says that the machine lacks a package"),
    Rule(r"^cmake --workflow --preset dev$", runs=False,
         reason="scripts/check runs it, as its first step"),
    Rule(r"^cmake --preset release && .* && \./build/release/phonebook$",
         check=ends_at_the_prompt),
    Rule(r"cmake --install build/release",
         check=installed(True)),
    Rule(r"-P build/release/uninstall\.cmake$",
         check=installed(False)),
    Rule(r"cmake --workflow --preset package$",
         check=made_packages("build/release")),
    Rule(r"^bash bench/run\.sh --instructions$", form=appended("--scale", "0.05"),
         reason="a short form: the same counts on smaller workloads"),
    Rule(r"^bash bench/run\.sh --startup$", form=appended("--runs", "3"),
         reason="a short form: fewer runs"),
    Rule(r"^python3 bench/bench\.py .* --instructions$",
         form=appended("--scale", "0.05"),
         reason="a short form: the same counts on smaller workloads"),
    Rule(r"^python3 bench/bench\.py .* --startup$", form=appended("--runs", "3"),
         reason="a short form: fewer runs"),
    Rule(r"^bash bench/run\.sh$", form=appended("--runs", "1", "--scale", "0.01"),
         reason="a short form: one run of small workloads"),
    Rule(r"^bash fuzz/run\.sh ", runs=False,
         reason="it installs AFL++ and fuzzes for a minute; the fuzz_summary "
         "test tries its last step"),
    Rule(r"build/fuzz-out/", runs=False,
         reason="it replays a finding of a fuzz run, which the tree does not "
         "have"),
]


def commands(path: str) -> list:
    """The commands of the document's fenced sh blocks, in order; a line
    that ends in a backslash goes on at the next."""
    found = []
    in_block = False
    pending = None
    with open(path, encoding="utf-8") as document:
        for number, line in enumerate(document, 1):
            line = line.rstrip("\n")
            if not in_block:
                in_block = line == "```sh"
                continue
            if line == "```":
                in_block = False
                continue
            if pending:
                pending = Command(path, pending.line, pending.text + "\n" + line)
            else:
                pending = Command(path, number, line)
            if not line.endswith("\\"):
                if pending.text.strip() and not pending.text.startswith("#"):
                    found.append(pending)
                pending = None
    return found


def rule_for(command: str) -> Rule:
    for rule in RULES:
        if re.search(rule.pattern, command):
            return rule
    return Rule("")


def where(command: Command) -> str:
    return "%s line %d: %s" % (command.document, command.line, command.text)


def clone_tree(source: str, clone: str) -> None:
    """A clone of the source's commits, with its tracked files as they are
    now, so that the documents' commands try the tree as it stands."""
    subprocess.run(["git", "clone", "-q", source, clone], check=True)
    tracked = subprocess.run(["git", "-C", source, "ls-files", "-z"],
                             capture_output=True, check=True).stdout
    for path in tracked.decode().split("\0"):
        if path and os.path.isfile(os.path.join(source, path)):
            os.makedirs(os.path.join(clone, os.path.dirname(path)), exist_ok=True)
            shutil.copy2(os.path.join(source, path), os.path.join(clone, path))


def try_command(command: Command, rule: Rule, clone: str) -> str:
    """Runs the command as `rule` says; what went wrong, or ""."""
    text = rule.form(with_placeholders(command.text))
    print("documents: %s\n  runs: %s" % (where(command), text), flush=True)
    try:
        result = subprocess.run(["bash", "-c", text], cwd=clone,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "%s\n  did not end within %d s" % (where(command), TIMEOUT)
    problem = ""
    if result.returncode not in rule.statuses:
        problem = "it ended with status %d" % result.returncode
    elif rule.check:
        problem = rule.check(result, clone, text)
    if not problem:
        return ""
    output = (result.stdout + result.stderr).decode(errors="replace")
    return "%s\n  ran: %s\n  %s; the end of its output:\n%s" % (
        where(command), text, problem, "\n".join(output.splitlines()[-20:]))


def main() -> int:
    parser = cli.ArgumentParser(
        prog="documents_test.py",
        description="Runs the commands of the documents' fenced sh blocks "
        "in a scratch clone and checks what they promise.")
    parser.add_argument("--dry-run", action="store_true",
                        help="list each command and how it would be tried, "
                        "and run nothing")
    parser.add_argument("source", metavar="SOURCE_DIR", type=cli.git_tree,
                        help="the project's source folder, a git clone")
    parser.add_argument("documents", metavar="DOCUMENT", nargs="*",
                        type=cli.existing_file,
                        help="the documents to try (default: SOURCE_DIR's "
                        "README.md and CONTRIBUTING.md)")
    options = parser.parse_args()
    documents = options.documents or [
        os.path.join(options.source, name) for name in ("README.md",
                                                        "CONTRIBUTING.md")]
    found = [command for document in documents for command in commands(document)]
    if not found:
        parser.error("no fenced sh block in %s" % " ".join(documents))
    if options.dry_run:
        try:
            for command in found:
                rule = rule_for(command.text)
                how = ("runs: " + rule.form(with_placeholders(command.text))
                       if rule.runs else "not run")
                print("%s\n  %s%s" % (where(command), how, " (%s)" % rule.reason
                                      if rule.reason else ""))
            sys.stdout.flush()
        except BrokenPipeError:
            # A reader such as head has what it wanted; say nothing more.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    failures = []
    with tempfile.TemporaryDirectory(prefix="phonebook-documents-") as scratch:
        clone = os.path.join(scratch, "clone")
        clone_tree(os.path.abspath(options.source), clone)
        tried = set()
        for command in found:
            rule = rule_for(command.text)
            if not rule.runs:
                print("documents: %s\n  not run: %s" % (where(command),
                                                        rule.reason))
                continue
            if command.text in tried:
                print("documents: %s\n  run already" % where(command))
                continue
            tried.add(command.text)
            problem = try_command(command, rule, clone)
            if problem:
                failures.append(problem)
                print("FAIL: " + problem, flush=True)
    print("documents: %d commands, %d failed" % (len(found), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
