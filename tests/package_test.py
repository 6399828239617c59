#!/usr/bin/env python3
"""Checks the packages that `cmake --workflow --preset package` leaves: the
Debian package holds the stripped program, its compressed manual, the
copyright and the changelog where Debian puts them; the program extracted
from it gives the README's example session byte for byte; the C library it
declares has every version that the program needs; lintian finds no error
and no warning; the tarball holds the same files.

usage: package_test.py [-k PATTERN] BUILD_DIR README [EMULATOR]

EMULATOR runs the program of a package for another machine (qemu-user).
"""

import glob
import os
import re
import shlex
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

BUILD_DIR = ""
README = ""
EMULATOR = []
FILES = [
    "usr/bin/phonebook",
    "usr/share/man/man1/phonebook.1.gz",
    "usr/share/doc/phonebook/copyright",
    "usr/share/doc/phonebook/changelog.gz",
]


def modes_that_differ(modes: dict) -> list:
    """Each path of `modes` (path: mode, "d" for a folder) whose mode is not
    the one that it must have whatever the umask of whoever built the
    package: 0755 for the program and the folders, 0644 for the rest."""
    def expected(path: str, kind: str) -> int:
        return 0o755 if kind == "d" or path.endswith("bin/phonebook") else 0o644
    return ["%s %s" % (oct(mode), path)
            for path, (kind, mode) in sorted(modes.items())
            if mode != expected(path, kind)]


def only(pattern: str) -> str:
    return only_in(BUILD_DIR, pattern)


def example_session():
    """The README's example: its input and the exact output it gives. The
    output block ends where the program's output does, without a line end."""
    with open(README, encoding="utf-8") as text:
        blocks = re.findall(r"```text\n(.*?)```", text.read(), re.DOTALL)
    session_input, session_output = blocks[0], blocks[1]
    return session_input.encode(), session_output[:-1].encode()


def package_field(package: str, field: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", package, field], check=True,
                          capture_output=True, text=True).stdout.strip()


def libc_symbol_dates(architecture: str, scratch: str) -> dict:
    """The libc6 version that brought each of its symbol versions, as the
    symbols file of libc6 for `architecture` gives them: the installed
    package's, or else one that apt-get downloads into `scratch`."""
    found = subprocess.run(["dpkg-query", "--control-path",
                            "libc6:" + architecture, "symbols"],
                           capture_output=True, text=True)
    path = found.stdout.strip()
    if found.returncode != 0 or not path:
        subprocess.run(["apt-get", "download", "-q", "libc6:" + architecture],
                       cwd=scratch, check=True, capture_output=True)
        control = os.path.join(scratch, "libc6-control")
        subprocess.run(["dpkg-deb", "-e", only_in(scratch, "libc6_*.deb"),
                        control], check=True)
        path = os.path.join(control, "symbols")
    with open(path, encoding="utf-8") as symbols:
        return dict(re.findall(r"^ (\S+)@\1 (\S+)", symbols.read(), re.MULTILINE))


def only_in(directory: str, pattern: str) -> str:
    found = glob.glob(os.path.join(directory, pattern))
    if len(found) != 1:
        raise AssertionError("expected one %s, found %r" % (pattern, found))
    return found[0]


class DebianPackageTest(unittest.TestCase):
    def setUp(self) -> None:
        self.package = only("phonebook_*_*.deb")

    def test_lists_the_files_where_debian_puts_them(self) -> None:
        listing = subprocess.run(["dpkg-deb", "-c", self.package], check=True,
                                 capture_output=True, text=True).stdout
        listed = [line.split()[-1].lstrip("./") for line in listing.splitlines()]
        for path in FILES:
            self.assertIn(path, listed)

    def test_gives_each_path_its_mode(self) -> None:
        listing = subprocess.run(["dpkg-deb", "-c", self.package], check=True,
                                 capture_output=True, text=True).stdout
        modes = {}
        for line in listing.splitlines():
            permissions, path = line.split()[0], line.split()[-1]
            bits = [letter != "-" for letter in permissions[1:]]
            modes[path.lstrip("./").rstrip("/")] = (
                permissions[0], sum(1 << (8 - index)
                                    for index, bit in enumerate(bits) if bit))
        self.assertEqual(modes_that_differ(modes), [])

    def test_the_extracted_program_runs_the_example_session(self) -> None:
        session_input, session_output = example_session()
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.package, root], check=True)
            program = os.path.join(root, "usr/bin/phonebook")
            symbols = subprocess.run(["readelf", "-W", "--symbols", program],
                                     check=True, capture_output=True, text=True)
            self.assertNotIn(".symtab", symbols.stdout, "not stripped")
            result = subprocess.run(EMULATOR + [program], input=session_input,
                                    capture_output=True, timeout=20)
        self.assertEqual(result.stdout, session_output)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_declares_a_libc_with_every_version_the_program_needs(self) -> None:
        """Each version of the C library that the program needs, dated by
        libc6's symbols file for the package's architecture, is no later
        than the libc6 that the package depends on."""
        depends = package_field(self.package, "Depends")
        declared = re.search(r"\blibc6 \(>= ([^)]+)\)", depends)
        self.assertIsNotNone(declared, "no libc6 (>= ...) in " + depends)
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.package, root], check=True)
            needed = subprocess.run(
                ["readelf", "-W", "-V", os.path.join(root, "usr/bin/phonebook")],
                check=True, capture_output=True, text=True).stdout
            dates = libc_symbol_dates(package_field(self.package, "Architecture"),
                                      root)
        names = sorted(set(re.findall(r"Name: (GLIBC_[A-Za-z0-9_.]+)", needed)))
        self.assertNotEqual(names, [], "the program needs no libc version")
        for name in names:
            self.assertIn(name, dates, "the symbols file does not date " + name)
            covered = subprocess.run(["dpkg", "--compare-versions", dates[name],
                                      "le", declared.group(1)]).returncode == 0
            self.assertTrue(covered, "%s came with libc6 %s, but the package "
                            "depends on %s" % (name, dates[name], declared.group(0)))

    def test_lintian_finds_no_error_and_no_warning(self) -> None:
        result = subprocess.run(
            ["lintian", "--fail-on", "error,warning", self.package],
            capture_output=True, text=True)
        complaints = [line for line in result.stdout.splitlines()
                      if line[:2] in ("E:", "W:")]
        self.assertEqual(complaints, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class TarballTest(unittest.TestCase):
    def test_holds_the_same_files(self) -> None:
        with tarfile.open(only("phonebook-*.tar.gz")) as tarball:
            names = tarball.getnames()
        top = os.path.commonpath(names)
        for path in FILES:
            self.assertIn(os.path.join(top, path[len("usr/"):]), names)

    def test_gives_each_path_its_mode(self) -> None:
        with tarfile.open(only("phonebook-*.tar.gz")) as tarball:
            modes = {member.name: ("d" if member.isdir() else "-", member.mode)
                     for member in tarball.getmembers()}
        self.assertEqual(modes_that_differ(modes), [])


def main() -> int:
    global BUILD_DIR, README, EMULATOR
    parser = cli.ArgumentParser(
        prog="package_test.py",
        description="Checks the Debian package and the tarball that the "
        "package workflow leaves in BUILD_DIR.")
    parser.add_argument("build_dir", metavar="BUILD_DIR", type=cli.build_folder,
                        help="the build folder holding the packages")
    parser.add_argument("readme", metavar="README", type=cli.existing_file,
                        help="the README whose example session is run")
    parser.add_argument("emulator", metavar="EMULATOR", nargs="?", default="",
                        type=cli.command,
                        help="runs the program of a package for another "
                        "machine (qemu-user)")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    BUILD_DIR, README = options.build_dir, options.readme
    EMULATOR = shlex.split(options.emulator)
    tests = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
