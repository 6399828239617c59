#!/usr/bin/env python3
"""Checks that every place which names the version agrees with the one that
CMakeLists.txt sets: the newest entry of the package's changelog and the
names of every package, whatever its architecture, and of the tarball in
the README; and that the manual's date is
neither older than that entry nor, in a git checkout, older than the last
commit that changed the manual.

usage: version_test.py VERSION SOURCE_DIR
"""

import argparse
import email.utils
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402


# The files that name the version.
READ = ("packaging/changelog", "man/phonebook.1.in", "README.md")


def last_change(source: str, path: str) -> str:
    """The date of the last commit that changed `path`, as YYYY-MM-DD, or ""
    outside a git checkout."""
    try:
        dated = subprocess.run(["git", "-C", source, "log", "-1", "--format=%cs",
                                "--", path], capture_output=True, text=True)
    except FileNotFoundError:
        return ""
    return dated.stdout.strip() if dated.returncode == 0 else ""


def cmake_version(text: str) -> str:
    """argparse's type of a version as CMake's project() takes it: up to
    four numbers, with a dot between each two."""
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}", text):
        raise argparse.ArgumentTypeError("not a version such as 1.0: %r" % text)
    return text


def main() -> int:
    parser = cli.ArgumentParser(
        prog="version_test.py",
        description="Checks that every place that names the version agrees "
        "with VERSION.")
    parser.add_argument("version", metavar="VERSION", type=cmake_version,
                        help="the version that CMakeLists.txt sets")
    parser.add_argument("source", metavar="SOURCE_DIR", type=cli.directory,
                        help="the project's source folder")
    options = parser.parse_args()
    version, source = options.version, options.source
    for path in READ:
        if not os.path.isfile(os.path.join(source, path)):
            parser.error("no %s in %s" % (path, source))

    def read(path: str) -> str:
        with open(os.path.join(source, path), encoding="utf-8") as text:
            return text.read()

    problems = []
    changelog = read("packaging/changelog")
    newest = re.match(r"phonebook \(([^)]+)\)", changelog)
    if not newest or newest.group(1) != version:
        problems.append("packaging/changelog: the newest entry is not %s" % version)
    signed = re.search(r"^ -- .+>  (.+)$", changelog, re.MULTILINE)
    released = (email.utils.parsedate_to_datetime(signed.group(1)).date().isoformat()
                if signed else None)
    manual_date = re.search(r'^\.TH PHONEBOOK 1 (\S+)', read("man/phonebook.1.in"),
                            re.MULTILINE)
    changed = last_change(source, "man/phonebook.1.in")
    dated = manual_date.group(1) if manual_date else None
    if not dated or (released and dated < released):
        problems.append("man/phonebook.1.in: dated %s, older than the release "
                        "of %s" % (dated, released))
    if dated and changed and dated < changed:
        problems.append("man/phonebook.1.in: dated %s, but last changed on %s"
                        % (dated, changed))
    readme = read("README.md")
    # Every package of every architecture, phonebook_VERSION_ARCH.deb, and
    # the tarball, phonebook-VERSION-Linux.
    named_versions = {"".join(named) for named in re.findall(
        r"phonebook_([^_\s`]+)_\w+\.deb|phonebook-([^\s`]+)-Linux", readme)}
    for named_version in sorted(named_versions):
        if named_version != version:
            problems.append("README.md names version %s, not %s"
                            % (named_version, version))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    cli.exit_with_rerun(main)
