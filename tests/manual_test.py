#!/usr/bin/env python3
"""Checks the manual page: groff, with every warning on, has nothing to say,
and the page rendered as a terminal shows it fits 80 columns, with every
prompt's name whole on one line.

usage: manual_test.py GROFF MANUAL
"""

import re
import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
import dialogue  # noqa: E402

WIDTH = 80
# Each prompt's name, without the blank after it.
PROMPTS = [prompt.decode().rstrip() for prompt
           in [dialogue.COMMAND, *dialogue.PROMPTS, dialogue.INDEX]]


def main() -> int:
    parser = cli.ArgumentParser(
        prog="manual_test.py",
        description="Checks that the manual page is clean under groff's "
        "warnings and fits 80 columns.")
    parser.add_argument("groff", metavar="GROFF", type=cli.tool,
                        help="the groff program")
    parser.add_argument("manual", metavar="MANUAL", type=cli.existing_file,
                        help="the manual page, its version filled in")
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
    return 1 if too_wide or broken else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
