#!/usr/bin/env python3
"""Checks the manual page: groff, with every warning on, has nothing to say;
the page rendered as a terminal shows it holds its NAME line and every
section heading that its source gives, fits 80 columns, with every
prompt's name whole on one line; and it says what the README says of the
full book, the index, the end of the run and the exit status, in the
README's words (SHARED), and gives the README's line-editing command.

usage: manual_test.py GROFF MANUAL [README]
"""

import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
import dialogue  # noqa: E402

WIDTH = 80
README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "README.md")
# What the README says that the manual must say in the same words, as
# normalised() gives both: the full book, the index, the end of the run and
# the exit status.
SHARED = [
    "when the book is full, a new contact takes the first row and the "
    "contact in the last row is dropped",
    "at index:, the number that the answer starts with, after any blanks, "
    "is the index",
    "an answer that starts with none, such as a word or exit, reads as 0",
    "an index that names no contact is asked for again",
    "the end of standard input ends the run, as exit does, at any prompt",
    "an error reading standard input ends it the same way",
    "standard output cannot be written: phonebook: write error: and the "
    "reason go to standard error",
    "memory runs out: phonebook: memory exhausted goes to standard error",
]
# Each prompt's name, without the blank after it.
PROMPTS = [prompt.decode().rstrip() for prompt
           in [dialogue.COMMAND, *dialogue.PROMPTS, dialogue.INDEX]]


def normalised(text: str) -> str:
    """Text as SHARED gives it: without code spans' backticks, in lower
    case, every run of blanks one space, none before punctuation."""
    text = " ".join(text.replace("`", "").lower().split())
    return re.sub(r" (?=[,.;:])", "", text)


def known_text(manual: str) -> list:
    """The lines that the rendering must hold, each alone on its line: the
    section headings of the source, and the line after .SH NAME."""
    with open(manual, encoding="utf-8") as text:
        lines = text.read().split("\n")
    headings = [line[len(".SH "):].strip('"') for line in lines
                if line.startswith(".SH ")]
    name = lines[lines.index(".SH NAME") + 1] if ".SH NAME" in lines else ""
    return headings + [name.replace("\\-", "-")]


def readme_problems(rendered: str, readme: str) -> list:
    """What the rendering leaves out of what it must say as the README
    does: SHARED, and the README's rlwrap command, which runs the program
    by its path, with the program by its name."""
    with open(readme, encoding="utf-8") as text:
        readme_text = text.read()
    problems = ["the README does not say: " + words for words in SHARED
                if words not in normalised(readme_text)]
    problems += ["the manual does not say, as the README does: " + words
                 for words in SHARED if words not in normalised(rendered)]
    command = re.search(r"`(rlwrap [^`]*)\./build/release/phonebook`",
                        readme_text)
    if not command:
        return problems + ["the README recommends no rlwrap command"]
    manual_command = command.group(1) + "phonebook"
    if manual_command not in " ".join(rendered.split()):
        problems.append("the manual does not give the README's command: "
                        + manual_command)
    return problems


def main() -> int:
    parser = cli.ArgumentParser(
        prog="manual_test.py",
        description="Checks that the manual page is clean under groff's "
        "warnings, renders its known text within 80 columns, and says what "
        "the README says in its words.")
    parser.add_argument("groff", metavar="GROFF", type=cli.tool,
                        help="the groff program")
    parser.add_argument("manual", metavar="MANUAL", type=cli.existing_file,
                        help="the manual page, its version filled in")
    parser.add_argument("readme", metavar="README", nargs="?",
                        type=cli.existing_file, default=README,
                        help="the README whose words it must share "
                        "(default: the project's)")
    options = parser.parse_args()
    groff, manual = options.groff, options.manual
    warnings = subprocess.run([groff, "-ww", "-man", "-z", manual],
                              capture_output=True, text=True)
    if warnings.returncode != 0 or warnings.stdout or warnings.stderr:
        print("groff on %s (status %d):\n%s%s" % (
            manual, warnings.returncode, warnings.stdout, warnings.stderr))
        return 1
    # Plain text: no overstriking for bold or underline, one byte a column.
    rendered = subprocess.run([groff, "-man", "-Tascii", "-P-cbou", manual],
                              capture_output=True, text=True, check=True).stdout
    too_wide = [line for line in rendered.splitlines() if len(line) > WIDTH]
    for line in too_wide:
        print("%d columns: %s" % (len(line), line))
    # A word that ends a line with a hyphen and goes on at the next one.
    joined = [start + rest for start, rest
              in re.findall(r"(\S+)-\n\s*(\S+)", rendered)]
    broken = [word for word in joined
              if any(prompt in word for prompt in PROMPTS)]
    for word in broken:
        print("a prompt's name is broken across lines: %s" % word)
    lines = {line.strip() for line in rendered.splitlines()}
    missing = [text for text in known_text(manual) if text not in lines]
    for text in missing:
        print("the rendering has no line %r" % text)
    unshared = readme_problems(rendered, options.readme)
    for problem in unshared:
        print(problem)
    return 1 if too_wide or broken or missing or unshared else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
