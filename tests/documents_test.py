#!/usr/bin/env python3
"""Tries the commands of the project's documents, in the order they give
them, in a scratch clone of the tree, and checks what the text around each
promises where this test knows it.

usage: documents_test.py [--dry-run] SOURCE_DIR [DOCUMENT ...]

DOCUMENT defaults to SOURCE_DIR's README.md and CONTRIBUTING.md; a document
given by its path is read from there, and its commands still run in the
clone. The commands are the lines of the fenced sh blocks, and the code
spans of the prose that hold a program (see PROGRAMS) and an argument; a
command of the prose must be one of the fenced blocks' or have a rule in
RULES. A command that runs must end with status 0, within its time, and
print or leave what this test knows it promises; most run as they stand,
a few in another form, each for the reason that RULES gives. A command
that RULES does not run is checked as far as it can be without running
it: its scripts and relative paths exist, its build folders are a
preset's or one that the tree's scripts or the documents' commands make,
its presets and targets exist, its options are ones that the tool's
--help names (it says so where it cannot ask: a program not on this
machine, or one that a build makes), and what its test filters select is
named in tests/. A document with an Example section gives the program's
input and output there, in its first two fenced text blocks; the
program's output must be the second block's bytes but the line end
before its closing fence. A failure names the document's line.
--dry-run lists each command and how it would be tried, and runs nothing.
"""

import fnmatch
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from typing import Callable, NamedTuple, Optional

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

TIMEOUT = 900  # seconds that one command may take
# The first words that make a code span of the prose a command, besides a
# path into build/ and a variable's assignment.
PROGRAMS = ("apt", "bash", "cmake", "ctest", "dpkg", "gdb", "git", "man",
            "python3", "rlwrap", "strip", "sudo", "timeout", "qemu-*")


class Command(NamedTuple):
    document: str
    line: int  # counted from 1
    text: str
    fenced: bool = True  # False: a code span of the prose


def as_it_stands(command: str) -> str:
    return command


class Rule(NamedTuple):
    """How the commands that `pattern` matches are tried."""
    pattern: str
    runs: bool = True  # False: the command is not run, for `reason`
    form: Callable[[str], str] = as_it_stands  # the command as run
    reason: str = ""
    # What the run must have done besides ending with status 0: a problem
    # to report, or "". It gets the run, the clone's folder, the command as
    # run and the document that gives it.
    check: Optional[Callable[[subprocess.CompletedProcess, str, str, str],
                             str]] = None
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


def lists_workflows(result, *_) -> str:
    if b"Available workflow presets:" not in result.stdout:
        return "it lists no workflow preset"
    return ""


def made_packages(folder: str):
    def check(_, clone: str, *__) -> str:
        made = [name for pattern in ("phonebook_*.deb", "phonebook-*.tar.gz")
                for name in glob.glob(os.path.join(clone, folder, pattern))]
        return "" if len(made) == 2 else "packages in %s: %s" % (folder, made)
    return check


def installed(expected: bool):
    """Whether the program is under the prefix that with_placeholders
    gives, staged where the command stages it."""
    def check(_, clone: str, command: str, __) -> str:
        program = os.path.join(clone, "scratch-prefix", "bin", "phonebook")
        if command.startswith("DESTDIR="):
            program = os.path.join(clone, "scratch-stage") + program
        if os.path.exists(program) != expected:
            return "%s is %s" % (program, "missing" if expected else "left")
        return ""
    return check


class Example(NamedTuple):
    input_name: str  # the file that the document names the input
    input: bytes
    output: bytes
    line: int  # where the output's block starts


def example(document: str) -> Optional[Example]:
    """The document's Example section: the file name that it gives the
    input, as "Input (`NAME`)", and its first two fenced text blocks, the
    input and the program's output. Each line of a block ends in a line
    end but the output's last: that one is the closing fence's."""
    with open(document, encoding="utf-8") as text:
        lines = text.read().split("\n")
    try:
        start = lines.index("## Example")
    except ValueError:
        return None
    name = None
    blocks = []  # (first line, lines)
    for number in range(start + 1, len(lines)):
        line = lines[number]
        if line.startswith("## ") or len(blocks) == 2:
            break
        found = re.search(r"Input \(`([^`]+)`\)", line)
        if found and name is None:
            name = found.group(1)
        if line == "```text":
            end = lines.index("```", number + 1)
            blocks.append((number + 2, lines[number + 1:end]))
    if name is None or len(blocks) != 2:
        sys.exit("documents: %s's Example gives no Input (`NAME`) with an "
                 "input block and an output block" % document)
    given, written = ("\n".join(block) for _, block in blocks)
    return Example(name, (given + "\n").encode(), written.encode(), blocks[1][0])


def writes_the_example(result, _, __, document: str) -> str:
    expected = example(document)
    problems = []
    if result.stdout != expected.output:
        at = next((i for i, (a, b) in enumerate(zip(result.stdout,
                                                    expected.output))
                   if a != b), min(len(result.stdout), len(expected.output)))
        problems.append(
            "standard output parts from the block of %s line %d at byte %d:"
            "\n    wrote:    %r\n    expected: %r" % (
                document, expected.line, at, result.stdout[at:at + 60],
                expected.output[at:at + 60]))
    if result.stderr:
        problems.append("standard error is not empty: %r" % result.stderr[:200])
    return "; ".join(problems)


def with_placeholders(command: str) -> str:
    """The documents' `DIR` and `STAGE` as folders of the clone's."""
    command = re.sub(r"\bDIR\b", "$PWD/scratch-prefix", command)
    return re.sub(r"\bSTAGE\b", "$PWD/scratch-stage", command)


def appended(*arguments: str) -> Callable[[str], str]:
    return lambda command: command + " " + " ".join(arguments)


NEEDS_DEV = ("it needs the dev build, which `cmake --workflow --preset dev` "
             "makes, scripts/check's first step")
RULES = [
    Rule(r"^bash scripts/check$", runs=False,
         reason="it is the whole check, which installs packages as root and "
         "takes many minutes: CI runs it as .ci/run"),
    Rule(r"^bash scripts/check STEP\.\.\.$", runs=False,
         reason="STEP stands for the steps' names; the check test runs "
         "it on faults planted in a scratch clone"),
    Rule(r"^bash scripts/check --dry-run$",
         check=lists_steps, statuses=(0, 1),
         reason="status 1 says that the machine lacks a package"),
    Rule(r"^cmake --workflow --preset dev$", runs=False,
         reason="scripts/check runs it, as its first step"),
    Rule(r"^cmake --workflow --preset lint$", runs=False,
         reason="the ci build's tests hold the same lint checks"),
    Rule(r"^cmake --build --preset dev --target format$", runs=False,
         reason="it rewrites the sources; the lint checks say whether "
         "they follow .clang-format"),
    Rule(r"^(cmake --build --preset dev && )?ctest --preset dev\b", runs=False,
         reason=NEEDS_DEV),
    Rule(r"^build/dev/tests/unit_tests ", runs=False, reason=NEEDS_DEV),
    Rule(r"^python3 tests/console_test\.py build/dev/", runs=False,
         reason=NEEDS_DEV),
    Rule(r"^gdb ", runs=False, reason="it starts a debugger at the terminal"),
    Rule(r"^cmake --list-presets=all$", check=lists_workflows),
    Rule(r"^(bash|python3) [\w/.-]+ --help$"),
    Rule(r"^cmake --preset release && .* && \./build/release/phonebook$",
         check=ends_at_the_prompt),
    Rule(r"^\./build/release/phonebook < session\.txt$",
         form=lambda command: "cmake --preset release >/dev/null && "
         "cmake --build --preset release >/dev/null && " + command,
         check=writes_the_example,
         reason="after the build that the README gives later; session.txt "
         "holds the Example's input, and the output must be its output block"),
    Rule(r"^man phonebook$", runs=False,
         reason="it reads the installed manual; the manual test checks "
         "the page"),
    Rule(r"^rlwrap ", runs=False,
         reason="a session at a terminal: the line_editor test runs it"),
    Rule(r"cmake --install build/release",
         check=installed(True)),
    Rule(r"-P build/release/uninstall\.cmake$",
         check=installed(False)),
    Rule(r"cmake --workflow --preset package$",
         check=made_packages("build/release")),
    Rule(r"^apt (install|remove) ", runs=False,
         reason="it installs or removes a package of the machine's, as "
         "root; the package test checks the package"),
    Rule(r"^cmake --workflow --preset (s390x|arm64|armhf|i386)$", runs=False,
         reason="a cross build of many minutes, which scripts/check runs"),
    Rule(r"^dpkg --add-architecture ", runs=False,
         reason="it changes what the machine installs, as root; "
         "scripts/check does it where needed"),
    Rule(r"^python3 bench/bench\.py .* --instructions$",
         form=appended("--scale", "0.05"),
         reason="a short form: the same measurement on smaller workloads"),
    Rule(r"^python3 bench/bench\.py .* --startup$", form=appended("--runs", "3"),
         reason="a short form: fewer runs"),
    Rule(r"^bash bench/run\.sh$", form=appended("--runs", "1", "--scale", "0.01"),
         reason="a short form: one run of small workloads"),
    Rule(r"^bash fuzz/run\.sh \d", runs=False,
         reason="it installs AFL++ and fuzzes for a minute; the fuzz_summary "
         "test runs it with stand-ins for AFL++ and the builds"),
    Rule(r"build/fuzz-out/", runs=False,
         reason="it replays a finding of a fuzz run, which the tree does not "
         "have"),
]


def is_command(span: str) -> bool:
    """Whether a code span of the prose is a command line: a program and at
    least one argument."""
    words = span.split()
    while words and re.match(r"^[A-Z_]+=", words[0]):
        words = words[1:]
    return len(words) > 1 and (
        re.match(r"^(\./)?build/", words[0]) is not None
        or any(fnmatch.fnmatchcase(words[0], name) for name in PROGRAMS))


def commands(path: str) -> list:
    """The commands of the document, in order: the lines of its fenced sh
    blocks, where a line that ends in a backslash goes on at the next, and
    the code spans of its prose that are commands."""
    found = []
    fence = None  # the info string of the block we are in
    pending = None
    paragraph = []  # (number, line) of the prose since the last blank
    with open(path, encoding="utf-8") as document:
        lines = list(enumerate(document.read().split("\n"), 1))
    for number, line in lines + [(len(lines) + 1, "")]:
        if fence is None:
            if line.startswith("```"):
                fence = line[3:]
            if line.strip() and fence is None:
                paragraph.append((number, line))
                continue
            found.extend(spans(path, paragraph))
            paragraph = []
            continue
        if line == "```":
            fence = None
            continue
        if fence != "sh":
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


def spans(path: str, paragraph: list) -> list:
    """The commands among the code spans of a paragraph of prose."""
    if not paragraph:
        return []
    text = "\n".join(line for _, line in paragraph)
    found = []
    for span in re.finditer(r"`([^`]+)`", text):
        command = " ".join(span.group(1).split())
        if is_command(command):
            line = paragraph[0][0] + text.count("\n", 0, span.start())
            found.append(Command(path, line, command, fenced=False))
    return found


def rule_for(command: str) -> Optional[Rule]:
    for rule in RULES:
        if re.search(rule.pattern, command):
            return rule
    return None


def where(command: Command) -> str:
    return "%s line %d: %s" % (command.document, command.line, command.text)


class Tree:
    """What a command that is not run is checked against: the clone's
    tracked files, presets and targets, and the folders under build/ that
    a preset, a script of the tree or an earlier command makes."""

    def __init__(self, clone: str, found: list):
        self.clone = clone
        tracked = subprocess.run(["git", "-C", clone, "ls-files", "-z"],
                                 capture_output=True, check=True).stdout
        self.files = [path for path in tracked.decode().split("\0") if path]
        with open(os.path.join(clone, "CMakePresets.json")) as presets:
            self.presets = json.load(presets)
        self.folders = {preset["name"] for preset
                        in self.presets["configurePresets"]}
        self.targets = set()
        for path in self.files:
            text = self.read(path)
            if path.startswith(("bench/", "fuzz/", "scripts/")):
                self.folders.update(re.findall(r"\bbuild/([\w.-]+)", text))
            if os.path.basename(path) == "CMakeLists.txt" or path.endswith(
                    ".cmake"):
                self.targets.update(re.findall(
                    r"add_(?:executable|custom_target)\(\s*([\w-]+)", text))
        for command in found:
            self.folders.update(re.findall(r"-B build/([\w.-]+)", command.text))
        self.helps = {}

    def read(self, path: str) -> str:
        try:
            with open(os.path.join(self.clone, path), encoding="utf-8") as text:
                return text.read()
        except (UnicodeDecodeError, OSError):
            return ""

    def preset(self, kind: str, name: str) -> str:
        names = [preset["name"] for preset in self.presets.get(kind, [])
                 if not preset.get("hidden")]
        if name not in names:
            return "no %s preset %s in CMakePresets.json" % (
                kind[:-len("Presets")], name)
        return ""

    def help(self, program: list) -> Optional[str]:
        """What `program --help` prints (for cmake, with the usage of its
        modes, which its --help leaves out), or None where the program is
        not on this machine."""
        key = tuple(program)
        if key not in self.helps:
            self.helps[key] = None
            if shutil.which(program[0]):
                asked = [program + ["--help"]]
                if program == ["cmake"]:
                    asked += [["cmake", mode] for mode in
                              ("--build", "--install", "--workflow")]
                self.helps[key] = ""
                for command in asked:
                    result = subprocess.run(command, cwd=self.clone,
                                            stdin=subprocess.DEVNULL,
                                            capture_output=True, timeout=60)
                    self.helps[key] += (result.stdout + result.stderr).decode(
                        errors="replace")
        return self.helps[key]


def checked_without_running(text: str, tree: Tree) -> tuple:
    """What is wrong with a command that is not run, as far as can be told
    without running it, and what of it could not be checked."""
    words = shlex.shlex(text.replace("\\\n", " "), posix=True,
                        punctuation_chars=True)
    words.whitespace_split = True
    simple, problems, notes = [], [], []
    for word in list(words) + [";"]:
        if word in ("&&", "||", "|", ";", "&"):
            if simple:
                problems += simple_command(simple, tree, notes)
            simple = []
        else:
            simple.append(word)
    return problems, notes


def simple_command(words: list, tree: Tree, notes: list) -> list:
    problems = []
    arguments = []
    redirected = False
    for word in words:  # redirections: their targets are paths
        if re.fullmatch(r"\d?[<>]+", word):
            redirected = True
            continue
        if redirected:
            problems += path_problems(word, tree)
            redirected = False
            continue
        arguments.append(word)
    while arguments and re.match(r"^[A-Za-z_]+=", arguments[0]):
        name = arguments.pop(0).split("=")[0]
        if not any(re.search(r"\b%s\b" % name, tree.read(path))
                   for path in tree.files):
            problems.append("no file of the tree names the variable " + name)
    if not arguments:
        return problems
    program, arguments = arguments[0], arguments[1:]
    if program == "sudo":
        return problems + simple_command(arguments, tree, notes)
    asked = [program]
    if program in ("bash", "python3"):
        if not arguments or arguments[0] not in tree.files:
            return problems + ["%s runs no script of the tree: %s" % (
                program, " ".join(arguments[:1]))]
        asked, arguments = [program, arguments[0]], arguments[1:]
    elif re.match(r"^(\./)?build/", program):
        problems += path_problems(program, tree)
        if os.path.basename(program) not in tree.targets:
            problems.append("no target of the tree makes " + program)
        if os.path.basename(program) == "phonebook" and arguments:
            problems.append("phonebook takes no arguments")
        elif arguments:
            notes.append("the options of %s are not checked: it is not "
                         "built" % program)
        asked = None
    elif program in ("timeout", "gdb", "rlwrap"):
        # The wrapped program starts at its first word that is no option
        # nor an option's value.
        inner = next((i for i, word in enumerate(arguments)
                      if re.match(r"^(\./)?build/", word)), len(arguments))
        problems += simple_command(arguments[inner:], tree, notes)
        arguments = arguments[:inner]
    problems += option_problems(asked, program, arguments, tree, notes)
    return problems


def path_problems(word: str, tree: Tree) -> list:
    if word.startswith(("/", "$", "-")) or "/" not in word:
        return []
    parts = word[2:].split("/") if word.startswith("./") else word.split("/")
    if parts[0] == "build":
        if len(parts) > 1 and parts[1] not in tree.folders:
            return ["no preset, script of the tree or earlier command makes "
                    "build/" + parts[1]]
        return []
    if not os.path.exists(os.path.join(tree.clone, *parts)):
        return ["no such file in the tree: " + word]
    return []


def option_problems(asked: Optional[list], program: str, arguments: list,
                    tree: Tree, notes: list) -> list:
    problems = []
    kind = "configurePresets"
    if program == "ctest":
        kind = "testPresets"
    elif "--workflow" in arguments:
        kind = "workflowPresets"
    elif "--build" in arguments:
        kind = "buildPresets"
    help_text = tree.help(asked) if asked else None
    if asked and help_text is None:
        notes.append("%s is not on this machine: its options are not "
                     "checked" % program)
    for i, word in enumerate(arguments):
        value = arguments[i + 1] if i + 1 < len(arguments) else ""
        if "=" in word and word.startswith("-"):
            word, value = word.split("=", 1)
        if program in ("cmake", "ctest") and word == "--preset":
            problems += [p for p in [tree.preset(kind, value)] if p]
        if program == "cmake" and word == "--target" and \
                value not in tree.targets:
            problems.append("no target %s in the tree" % value)
        if word in ("-R", "-k", "--gtest_filter"):
            selected = value.strip("*")
            if not any(selected in tree.read(path) for path in tree.files
                       if path.startswith("tests/")):
                problems.append("%s %s selects nothing that tests/ names" % (
                    word, value))
        if not word.startswith("-") or re.fullmatch(r"-\d+", word):
            problems += path_problems(word, tree)
            continue
        if help_text is None:
            continue
        name = word if word.startswith("--") else word[:2]
        if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(name),
                         help_text):
            problems.append("%s --help names no option %s" % (
                " ".join(asked), name))
    return problems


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
        problem = rule.check(result, clone, text, command.document)
    if not problem:
        return ""
    output = (result.stdout + result.stderr).decode(errors="replace")
    return "%s\n  ran: %s\n  %s; the end of its output:\n%s" % (
        where(command), text, problem, "\n".join(output.splitlines()[-20:]))


def how_tried(command: Command, fenced: set) -> Optional[Rule]:
    """The command's rule, or None for a command of the prose that no rule
    names and no block gives; a command of a fenced block that no rule
    names runs as it stands, and so does one of the prose that a block
    gives."""
    rule = rule_for(command.text)
    if rule is None and (command.fenced or command.text in fenced):
        rule = Rule("")
    return rule


def main() -> int:
    parser = cli.ArgumentParser(
        prog="documents_test.py",
        description="Tries the commands of the documents' fenced sh blocks "
        "and of their prose in a scratch clone, and checks what they "
        "promise.")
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
        parser.error("no command in %s" % " ".join(documents))
    examples = [example(document) for document in documents]
    fenced = {command.text for command in found if command.fenced}
    unruled = "no fenced block gives it and no rule says how to try it"
    if options.dry_run:
        try:
            for command in found:
                rule = how_tried(command, fenced)
                if rule is None:
                    how = "fails: " + unruled
                elif rule.runs:
                    how = "runs: " + rule.form(with_placeholders(command.text))
                else:
                    how = "not run, checked without running it"
                print("%s\n  %s%s" % (where(command), how, " (%s)" % rule.reason
                                      if rule and rule.reason else ""))
            sys.stdout.flush()
        except BrokenPipeError:
            # A reader such as head has what it wanted; say nothing more.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    failures = []
    with tempfile.TemporaryDirectory(prefix="phonebook-documents-") as scratch:
        clone = os.path.join(scratch, "clone")
        clone_tree(os.path.abspath(options.source), clone)
        for given in examples:
            if given:
                with open(os.path.join(clone, given.input_name), "wb") as file:
                    file.write(given.input)
        tree = Tree(clone, found)
        tried = set()
        for command in found:
            rule = how_tried(command, fenced)
            problem = ""
            if rule is None:
                problem = "%s\n  %s" % (where(command), unruled)
            elif not rule.runs:
                problems, notes = checked_without_running(command.text, tree)
                print("documents: %s\n  not run: %s" % (where(command),
                                                        rule.reason))
                for note in notes:
                    print("  " + note)
                if problems:
                    problem = "%s\n  %s" % (where(command),
                                            "\n  ".join(problems))
            elif command.text in tried:
                print("documents: %s\n  run already" % where(command))
            else:
                tried.add(command.text)
                problem = try_command(command, rule, clone)
            if problem:
                failures.append(problem)
                print("FAIL: " + problem, flush=True)
    print("documents: %d commands, %d failed" % (len(found), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
