#!/usr/bin/env python3
"""Tests of the documents test's own catches, through its functions, with
no scratch clone and no build of their own: a README whose Example output
differs from the program's by one byte is reported, naming the block's
line and the byte where they part, and a document with a typo in a
command that the documents test does not run is reported at that
command's line, and there alone. The manual's own catches too: its
example listing, its script example and its rlwrap command, each changed
by a byte, are reported by the line editor and manual tests, and a
renderer that renders nothing fails the manual test.

usage: documents_selftest.py [-k PATTERN] PHONEBOOK SOURCE_DIR

PHONEBOOK is the built program, which writes the Example's real output;
SOURCE_DIR is the project's source folder, a git work tree, whose README.md
and CONTRIBUTING.md are tried as they are and in copies with one fault.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import NamedTuple

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
import documents_test  # noqa: E402
import line_editor_test  # noqa: E402

SOURCE = ""  # SOURCE_DIR, from the command line
PHONEBOOK = ""  # PHONEBOOK, from the command line


def changed_copy(document: str, folder: str, change) -> str:
    """A copy of `document` in `folder`, its bytes as `change` gives them."""
    with open(document, "rb") as original:
        text = change(original.read())
    copy = os.path.join(folder, os.path.basename(document))
    with open(copy, "wb") as written:
        written.write(text)
    return copy


class OutputChange(NamedTuple):
    what: str
    at: int  # the byte of the output block that differs; -1: its end
    added: bool = False  # True: a byte put in there; False: one replaced


OUTPUT_CHANGES = [
    OutputChange("its first byte replaced", 0),
    OutputChange("a byte in its middle replaced", -2),  # -2: the middle
    OutputChange("its last byte replaced", -1),
    OutputChange("a line end put before its closing fence", -1, added=True),
]


class ExampleTest(unittest.TestCase):
    """The README's Example output, against the program's real output."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.readme = os.path.join(SOURCE, "README.md")
        cls.example = documents_test.example(cls.readme)
        cls.run_result = subprocess.run([PHONEBOOK], input=cls.example.input,
                                        capture_output=True, timeout=60)

    def test_the_readme_as_it_is_passes(self) -> None:
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stderr)
        self.assertEqual(documents_test.writes_the_example(
            self.run_result, "", "", self.readme), "")

    def test_one_byte_off_is_reported_where_it_parts(self) -> None:
        output = self.example.output
        with open(self.readme, "rb") as text:
            lines = text.read().split(b"\n")
        start = sum(len(line) + 1 for line in lines[:self.example.line - 1])
        for change in OUTPUT_CHANGES:
            at = {-1: len(output) - 1, -2: len(output) // 2}.get(change.at,
                                                                change.at)
            if change.added:
                at += 1
                new = b"\n"
            else:
                new = b"Y" if output[at:at + 1] == b"X" else b"X"
            with self.subTest(change.what), \
                    tempfile.TemporaryDirectory() as folder:
                copy = changed_copy(self.readme, folder, lambda text: (
                    text[:start + at] + new
                    + text[start + at + (not change.added):]))
                problem = documents_test.writes_the_example(
                    self.run_result, "", "", copy)
                self.assertIn("%s line %d at byte %d:" % (
                    copy, self.example.line, at), problem)


class Typo(NamedTuple):
    document: str
    command: str  # the first command of the document that holds it
    word: str  # the word of the command that gets the typo
    named: str  # what the report must name, {} standing for the typo


def misspelt(word: str) -> str:
    """The word with its last two characters swapped. The typo is made
    here, not written in this file: the documents test takes a name that
    a file of tests/ holds, or a variable that a file of the tree names,
    as right."""
    return word[:-2] + word[-1] + word[-2]


TYPOS = [
    Typo("CONTRIBUTING.md", "--replay 'build/fuzz-out", "--replay",
         "names no option {}"),
    Typo("CONTRIBUTING.md", "python3 tests/random_scripts_test.py",
         "tests/random_scripts_test.py", "runs no script of the tree: {}"),
    Typo("CONTRIBUTING.md", "-R ReadLineTest", "ReadLineTest",
         "-R {} selects nothing"),
    Typo("CONTRIBUTING.md", "-k 'end of input at the index prompt'",
         "prompt", "selects nothing"),
    Typo("CONTRIBUTING.md", "UBSAN_OPTIONS=print", "UBSAN_OPTIONS",
         "names the variable {}"),
    Typo("CONTRIBUTING.md", "build/fuzz-checked/phonebook <", "fuzz-checked",
         "makes build/{}"),
    Typo("CONTRIBUTING.md", "gdb --args", "--args", "names no option {}"),
    Typo("README.md", "apt install ./build/release/", "release",
         "makes build/{}"),
]


def not_run_problems(document: str, tree: "documents_test.Tree") -> list:
    """Each command of the document that the documents test does not run,
    with what it reports of it: (line, problems) where there are any."""
    found = documents_test.commands(document)
    fenced = {command.text for command in found if command.fenced}
    reported = []
    for command in found:
        rule = documents_test.how_tried(command, fenced)
        if rule is not None and not rule.runs:
            problems, _ = documents_test.checked_without_running(command.text,
                                                                 tree)
            if problems:
                reported.append((command.line, problems))
    return reported


class NotRunTest(unittest.TestCase):
    """The commands that the documents test checks without running them."""

    @classmethod
    def setUpClass(cls) -> None:
        documents = [os.path.join(SOURCE, name) for name in
                     sorted({typo.document for typo in TYPOS})]
        cls.tree = documents_test.Tree(SOURCE, [
            command for document in documents
            for command in documents_test.commands(document)])

    def test_the_documents_as_they_are_pass(self) -> None:
        for name in sorted({typo.document for typo in TYPOS}):
            with self.subTest(name):
                self.assertEqual(not_run_problems(os.path.join(SOURCE, name),
                                                  self.tree), [])

    def test_a_typo_is_reported_at_its_line(self) -> None:
        for typo in TYPOS:
            document = os.path.join(SOURCE, typo.document)
            with open(document, encoding="utf-8") as text:
                whole = text.read()
            line = whole.split(typo.command, 1)[0].count("\n") + 1
            wrong = misspelt(typo.word)
            with self.subTest(wrong), tempfile.TemporaryDirectory() as folder:
                self.assertIn(typo.command, whole)
                self.assertIn(typo.word, typo.command)
                self.assertEqual([path for path in self.tree.files
                                  if wrong in self.tree.read(path)], [],
                                 "these files hold the typo " + wrong)
                copy = changed_copy(document, folder, lambda text: text.replace(
                    typo.command.encode(), typo.command.replace(
                        typo.word, wrong, 1).encode(), 1))
                reported = not_run_problems(copy, self.tree)
                self.assertEqual([number for number, _ in reported], [line],
                                 reported)
                self.assertIn(typo.named.format(wrong),
                              "\n".join(reported[0][1]))


class ManualChange(NamedTuple):
    what: str
    before: bytes  # what the source holds once from SECURITY on
    after: bytes  # its change by a byte
    reported: str  # what the report names


MANUAL_CHANGES = [
    ManualChange("the example listing", b"|first name|", b"|first_name|",
                 "the session's screen"),
    ManualChange("the script example", b"SEARCH 0 EXIT", b"SEARCH 0 EXI",
                 "the script example"),
    ManualChange("the rlwrap command", b"\\-s \\-1000", b"\\-s \\-100",
                 "the README's command"),
]


class ManualTest(unittest.TestCase):
    """The manual's examples and command, against the program and the
    README: the line editor test runs the examples, the manual test reads
    the command."""

    manual = ""

    @classmethod
    def setUpClass(cls) -> None:
        cls.manual = os.path.join(SOURCE, "man", "phonebook.1.in")
        cls.groff = shutil.which("groff")

    def manual_test(self, groff: str, manual: str):
        return subprocess.run(
            [sys.executable, os.path.join(SOURCE, "tests", "manual_test.py"),
             groff, manual, os.path.join(SOURCE, "README.md")],
            capture_output=True, text=True, timeout=60)

    def problems(self, manual: str) -> str:
        found = line_editor_test.manual_problems(PHONEBOOK, manual)
        if self.groff:
            found.append(self.manual_test(self.groff, manual).stdout)
        return "\n".join(found)

    def test_the_manual_as_it_is_passes(self) -> None:
        self.assertEqual(self.problems(self.manual).strip(), "")

    def test_a_byte_changed_is_reported(self) -> None:
        with open(self.manual, "rb") as text:
            whole = text.read()
        start = whole.index(b".SH SECURITY")
        for change in MANUAL_CHANGES:
            with self.subTest(change.what), \
                    tempfile.TemporaryDirectory() as folder:
                self.assertEqual(whole.count(change.before, start), 1)
                if change.reported == "the README's command" and not self.groff:
                    self.skipTest("groff is not installed")
                copy = changed_copy(self.manual, folder, lambda text: (
                    text[:start] + text[start:].replace(
                        change.before, change.after)))
                self.assertIn(change.reported, self.problems(copy))

    def test_a_renderer_that_renders_nothing_fails(self) -> None:
        result = self.manual_test("/bin/true", self.manual)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("the rendering has no line 'NAME'", result.stdout)


def main() -> int:
    global SOURCE, PHONEBOOK
    parser = cli.ArgumentParser(
        prog="documents_selftest.py",
        description="Checks that the documents test reports a README whose "
        "Example output is one byte off the program's, and a typo in a "
        "command that it does not run; and that the line editor and manual "
        "tests report the manual's examples or rlwrap command changed by a "
        "byte, and a renderer that renders nothing.")
    parser.add_argument("phonebook", metavar="PHONEBOOK", type=cli.program,
                        help="the built program, which writes the Example's "
                        "real output")
    parser.add_argument("source", metavar="SOURCE_DIR", type=cli.git_tree,
                        help="the project's source folder, a git work tree")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    PHONEBOOK = os.path.abspath(options.phonebook)
    SOURCE = os.path.abspath(options.source)
    tests = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1

if __name__ == "__main__":
    sys.exit(main())
