#!/usr/bin/env python3
"""Checks the manual page: groff, with every warning on, has nothing to say,
and the page rendered as a terminal shows it fits 80 columns.

usage: manual_test.py GROFF MANUAL
"""

import subprocess
import sys

WIDTH = 80


def main() -> int:
    groff, manual = sys.argv[1], sys.argv[2]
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
    return 1 if too_wide else 0


if __name__ == "__main__":
    sys.exit(main())
