#!/usr/bin/env python3
"""Runs every script and test driver of the project, as it finds them, on a
copy of the tree: with --help, with an option it does not take, and, for
the drivers that take a program to run, with one that does not exist.

usage: arguments_test.py [-k PATTERN] [SOURCE_DIR]

A script is a tracked file that ends in .py or .sh or starts with "#!".
--help must print the usage, naming every option that the script's source
declares, on standard output with status 0. A wrong argument must get one
line that names it, then the usage, on standard error with status 2: an
option the script does not take, a value that an option's type refuses (a
path that is not there, a number out of range), and the shell scripts'
values that REFUSALS names. Either way
nothing may be built, installed or written: the copy, and the directory
the script runs in, must stay as they were. A Python script's docstring
that gives a usage gives its parser's, without -h.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 60
WRONG_OPTION = "--no-such-option"
NO_PROGRAM = "/nonexistent/phonebook"
# A value that each of tests/cli.py's argument types refuses.
BAD_VALUES = {
    "program": NO_PROGRAM, "tool": "/nonexistent/tool",
    "command": "/nonexistent/emulator -L /usr", "directory": "/nonexistent/dir",
    "existing_file": "/nonexistent/file", "git_tree": "/nonexistent/tree",
    "existing_path": "/nonexistent/path", "file_to_write": "/nonexistent/dir/file",
    "positive_count": "0", "positive_number": "nan", "int": "many",
}
# An empty folder, and the copy's README, in REFUSALS.
EMPTY, README = "{empty}", "{readme}"
# Values that an option's type does not show, such as those of a shell
# script or of an argument without a dash, that must be refused, each with
# the words that the refusal names. The last of bench/run.sh's are values
# that bench.py takes, so they must reach the option after them.
REFUSALS = {
    "bench/run.sh": [(["--scale", "inf"], "--scale"), (["--runs", "0"], "--runs"),
                     (["--scale", "1e3", "--runs=5", "--instructions",
                       "--startup"], "--startup")],
    "fuzz/run.sh": [(["soon"], "soon"), (["5", "0"], "0"),
                    (["5", "1", "2"], "2")],
    "fuzz/summary.sh": [(["/bin/true", "/nonexistent/out", "1", "1"],
                         "/nonexistent/out"),
                        (["/bin/true", EMPTY, "1", "1", "soon"], "soon")],
    "scripts/check": [([""], "''"), (["--help", "extra"], "extra"),
                      (["dev", "no-such-step"], "no-such-step")],
    "scripts/install-packages": [(["-x"], "-x"), (["--dry-run", ""], "''"),
                                 (["--architecture=", "g++"],
                                  "not an architecture: ''"),
                                 (["--architecture", "s390x", "g++"],
                                  "--architecture takes its value after")],
    "tests/version_test.py": [(["1.0", EMPTY], "no packaging/changelog in "
                               + EMPTY), (["x.y", EMPTY], "'x.y'")],
    "tests/line_editor_test.py": [(["/bin/true", README], "/bin/true")],
    "tests/rerun_test.py": [(["/bin/true", EMPTY], "no tests/version_test.py "
                             "in " + EMPTY)],
    "tests/dialogue.py": [(["add", "5", "/nonexistent/dir/d"],
                           "/nonexistent/dir/d")],
    "tests/install_test.py": [([EMPTY, README], "no CMake build folder at "
                               + EMPTY)],
    "tests/package_test.py": [([EMPTY, README], "no CMake build folder at "
                               + EMPTY)],
    "tests/random_scripts_test.py": [
        (["/bin/true", "--replay", README, "--differing-to", EMPTY],
         EMPTY + " is a folder")],
    "tests/console_test.py": [(["--skipped-to", EMPTY, "/bin/true"],
                               EMPTY + " is a folder")],
}


def tracked_files(source: str) -> list:
    """The files of the tree: git's, or every file outside build/ and .git."""
    if os.path.isdir(os.path.join(source, ".git")) and shutil.which("git"):
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z"],
                                capture_output=True, check=True).stdout
        return [path for path in listed.decode().split("\0")
                if path and os.path.isfile(os.path.join(source, path))]
    found = []
    for top, folders, files in os.walk(source):
        folders[:] = [folder for folder in folders if top != source
                      or folder not in ("build", ".git")]
        found += [os.path.relpath(os.path.join(top, name), source)
                  for name in files]
    return found


def first_line(path: str) -> str:
    with open(path, "rb") as file:
        return file.readline().decode(errors="replace")


def is_script(source: str, path: str) -> bool:
    return path.endswith((".py", ".sh")) or first_line(
        os.path.join(source, path)).startswith("#!")


def interpreter(tree: str, path: str) -> list:
    if path.endswith(".py"):
        return [sys.executable]
    line = first_line(os.path.join(tree, path))
    return [line.split()[-1]] if line.startswith("#!") else ["bash"]


def typed_options(text: str) -> dict:
    """Each long option of a Python script's source that takes a value,
    with the name of its argparse type: one of tests/cli.py's, "int", or
    None where it has none."""
    typed = {}
    for call in text.split("add_argument(")[1:]:
        option = re.match(r'\s*(?:"-\w",\s*)?"(--[\w-]+)"', call)
        if not option or 'action="store_true"' in call:
            continue
        kind = re.search(r"type=(?:cli\.)?(\w+)", call)
        typed[option.group(1)] = kind.group(1) if kind else None
    return typed


def declared_options(text: str, python: bool) -> set:
    """The long options that a script's source declares: argparse's, or
    the labels of a shell script's case statements."""
    if python:
        return set(re.findall(r'add_argument\(\s*(?:"-\w",\s*)?"(--[\w-]+)"',
                              text))
    labels = re.findall(r"^\s*(--[^)\s]*)\)", text, re.MULTILINE)
    return {option.split("=")[0] for label in labels
            for option in label.split("|")}


def documented_usage(text: str):
    """The usage that a Python script's docstring gives, its lines joined,
    or None where it gives none: a line that starts with "usage: " and the
    indented lines after it."""
    found = re.search(r'^"""(?:.|\n)*?^(usage: .*(?:\n +\S.*)*)', text,
                      re.MULTILINE)
    return " ".join(found.group(1).split()) if found else None


def snapshot(*folders) -> dict:
    """Every path under `folders` with its size and time of change."""
    state = {}
    for folder in folders:
        for top, names, files in os.walk(folder):
            for name in names + files:
                path = os.path.join(top, name)
                status = os.lstat(path)
                state[path] = (status.st_size, status.st_mtime_ns)
    return state


class ArgumentsTest(unittest.TestCase):
    """One test per script, added by add_script_tests."""

    tree = ""  # the copy that the scripts run from
    empty = ""  # a folder that stays empty

    def run_script(self, path: str, arguments: list):
        """Runs the script with `arguments` from an empty directory; fails
        when it changed the copy or that directory."""
        with tempfile.TemporaryDirectory() as directory:
            before = snapshot(self.tree, self.empty, directory)
            try:
                result = subprocess.run(
                    interpreter(self.tree, path)
                    + [os.path.join(self.tree, path)] + arguments,
                    cwd=directory, stdin=subprocess.DEVNULL,
                    capture_output=True, text=True, timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.fail("%s %s did not end within %d s"
                          % (path, " ".join(arguments), TIMEOUT))
            changed = sorted({changed_path for changed_path, _ in
                              set(snapshot(self.tree, self.empty,
                                           directory).items())
                              ^ set(before.items())})
        if changed:
            self.fail("%s %s built, installed or wrote %d paths, such as:\n%s"
                      % (path, " ".join(arguments), len(changed),
                         "\n".join(changed[:5])))
        return result

    def check_refused(self, path: str, arguments: list, named: str) -> None:
        result = self.run_script(path, arguments)
        told = "%s %s:\n%s" % (path, " ".join(arguments), result.stderr)
        self.assertEqual(result.returncode, 2, told)
        self.assertEqual(result.stdout, "", told)
        lines = result.stderr.splitlines()
        self.assertTrue(lines and named in lines[0],
                        "the first line does not name %s: %s" % (named, told))
        self.assertTrue(any(line.startswith("usage: ") for line in lines[1:]),
                        "no usage after the first line: " + told)

    def check_script(self, path: str) -> None:
        helped = self.run_script(path, ["--help"])
        told = "%s --help:\n%s%s" % (path, helped.stdout, helped.stderr)
        self.assertEqual(helped.returncode, 0, told)
        self.assertEqual(helped.stderr, "", told)
        self.assertTrue(helped.stdout.startswith("usage: "), told)
        with open(os.path.join(self.tree, path)) as source:
            source_text = source.read()
        options = declared_options(source_text, path.endswith(".py"))
        self.assertEqual(sorted(option for option in options
                                if option not in helped.stdout), [],
                         "options left out of the help: " + told)
        self.check_refused(path, [WRONG_OPTION], WRONG_OPTION)
        if path.endswith(".py"):
            for option, kind in typed_options(source_text).items():
                self.assertIn(kind, BAD_VALUES, "%s %s takes a value that no "
                              "type of tests/cli.py checks" % (path, option))
                self.check_refused(path, [option, BAD_VALUES[kind]],
                                   BAD_VALUES[kind].split()[0])
        places = {EMPTY: self.empty,
                  README: os.path.join(self.tree, "README.md")}
        for arguments, named in REFUSALS.get(path, []):
            for placeholder, value in places.items():
                arguments = [word.replace(placeholder, value) for word in arguments]
                named = named.replace(placeholder, value)
            self.check_refused(path, arguments, named)
        usage = helped.stdout.split("\n\n", 1)[0]
        documented = documented_usage(source_text)
        if documented is not None:
            self.assertEqual(documented, " ".join(
                usage.replace(" [-h]", "", 1).split()),
                "the usage in the docstring of %s is not its parser's" % path)
        if "--phonebook PHONEBOOK" in usage:
            self.check_refused(path, ["--phonebook", NO_PROGRAM], NO_PROGRAM)
        elif re.search(r"\] (PHONEBOOK|PROGRAM)\b|^usage: \S+ (PHONEBOOK|PROGRAM)\b",
                       " ".join(usage.split())):
            self.check_refused(path, [NO_PROGRAM], NO_PROGRAM)


def add_script_tests(source: str) -> int:
    scripts = [path for path in tracked_files(source) if is_script(source, path)]
    for path in scripts:
        name = "test_" + path
        setattr(ArgumentsTest, name,
                lambda self, path=path: self.check_script(path))
    return len(scripts)


def copy_tree(source: str, tree: str) -> None:
    for path in tracked_files(source):
        os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
        shutil.copy2(os.path.join(source, path), os.path.join(tree, path))


def main() -> int:
    parser = cli.ArgumentParser(
        prog="arguments_test.py",
        description="Runs every script of the project with --help, with a "
        "wrong option and with a program that does not exist, and checks "
        "what each answers and that it changed nothing.")
    parser.add_argument("source", metavar="SOURCE_DIR", nargs="?",
                        type=cli.directory, default=SOURCE,
                        help="the project's source folder (default: the one "
                        "that holds this script)")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    count = add_script_tests(options.source)
    with tempfile.TemporaryDirectory(prefix="phonebook-arguments-") as scratch:
        ArgumentsTest.tree = os.path.join(scratch, "tree")
        ArgumentsTest.empty = os.path.join(scratch, "empty")
        os.mkdir(ArgumentsTest.empty)
        copy_tree(options.source, ArgumentsTest.tree)
        passed = cli.run_tests(parser, unittest.TestLoader().loadTestsFromTestCase(
            ArgumentsTest), options.patterns)
    print("arguments_test: %d scripts" % count)
    return 0 if passed and count else 1


if __name__ == "__main__":
    sys.exit(main())
