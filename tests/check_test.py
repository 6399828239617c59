#!/usr/bin/env python3
"""Plants each fault of CASES in a scratch clone of the tree, runs the
clone's `scripts/check` on the one step that the fault fails, and holds the
check to a status other than 0 and its last line: the step, what failed in
it, and its log, which must hold what the step showed. A case that makes a
step skip tests holds the check to a pass whose last line names the skip.

usage: check_test.py [-k PATTERN] SOURCE_DIR

-k may be given again.

The check installs what the machine lacks, and this test installs nothing:
where the clone's `scripts/check --dry-run` finds anything missing, it says
so and exits with 77, which ctest counts as a skip.
"""

import os
import pwd
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Callable, NamedTuple

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402
from documents_test import clone_tree  # noqa: E402

TIMEOUT = 600  # seconds that one run of the check may take
RERUN = "rerun it alone: "  # how a failing test of the project ends
WAIT = "sleep %d" % TIMEOUT  # a command that outlasts the check's run


def appended(text: str) -> Callable[[str], str]:
    return lambda content: content + text


def prepended(text: str) -> Callable[[str], str]:
    return lambda content: text + content


def replaced(old: str, new: str) -> Callable[[str], str]:
    def plant(content: str) -> str:
        if old not in content:
            raise AssertionError("nothing to replace: %r" % old)
        return content.replace(old, new, 1)
    return plant


class Case(NamedTuple):
    name: str
    path: str  # the file of the clone that the fault is planted in, or ""
    plant: Callable[[str], str]  # the file's text with the fault
    step: str
    failed: str  # what the last line says failed in the step, or ""
    skipped: str = ""  # where nothing fails, how the last line ends
    unprivileged: bool = False  # the check runs as a user other than root
    # The signal sent to the check once its log holds `after`, if any.
    signal: int = 0
    after: str = ""


CASES = [
    Case("configure error", "CMakeLists.txt",
         appended('message(FATAL_ERROR "a planted configure error")\n'),
         "dev", "its configure failed"),
    Case("compile error", "src/main.cpp",
         prepended('#error "a planted compile error"\n'),
         "dev", "its build failed"),
    Case("failing unit test", "tests/utils_test.cpp",
         appended('TEST(Planted, Fails) { FAIL() << "a planted failure"; }\n'),
         "dev", "its tests failed (Planted.Fails)"),
    # The package's program must give the README's example output.
    Case("failing package test", "README.md",
         replaced("|darkest s.\n", "|darkest x.\n"), "package",
         "its package test failed "
         "(test_the_extracted_program_runs_the_example_session)"),
    # Where the package depends on too old a C library: set after the
    # Depends is worked out, so that a fault in the working-out itself
    # fails in the package step alone, not in this test's plant.
    Case("wrong Depends", "cmake/PackageDepends.cmake",
         appended('string(REGEX REPLACE "libc6 \\\\(>= [^)]+\\\\)" '
                  '"libc6 (>= 2.2.5)"\n'
                  '  CPACK_DEBIAN_PACKAGE_DEPENDS '
                  '"${CPACK_DEBIAN_PACKAGE_DEPENDS}")\n'), "package",
         "its package test failed "
         "(test_declares_a_libc_with_every_version_the_program_needs)"),
    Case("unit test that hangs", "tests/CMakeLists.txt",
         appended("add_test(NAME planted_hang COMMAND sleep 60)\n"
                  "set_tests_properties(planted_hang PROPERTIES TIMEOUT 1)\n"),
         "dev", "its tests failed (planted_hang timed out)"),
    # What a build skipped is named however its test says so: ctest, a
    # Python case, or a case that needs root.
    Case("disabled unit test", "tests/utils_test.cpp",
         appended("TEST(Planted, DISABLED_Skipped) {}\n"), "dev", "",
         "the Planted.Skipped test is disabled (dev)"),
    Case("skipped Python case", "tests/fuzz_summary_test.py",
         replaced("class SummaryTest(unittest.TestCase):\n",
                  "class SummaryTest(unittest.TestCase):\n"
                  "    def test_planted(self) -> None:\n"
                  "        self.skipTest('a planted skip')\n\n"),
         "dev", "", "a planted skip (dev)"),
    # Nothing planted: the check runs as a user other than root.
    Case("non-root user", "", str, "dev", "",
         "the install must be root's and the removal another user's: the "
         "test does not run as root (dev)", unprivileged=True),
    # A build named for an instrument runs the test that proves it.
    Case("preset without sanitizers", "CMakePresets.json",
         replaced('"PHONEBOOK_SANITIZERS": "ON"',
                  '"PHONEBOOK_SANITIZERS": "OFF"'),
         "asan", "its sanitizers test did not run"),
    # The release program is tested for its hardening whatever the
    # option says.
    Case("release preset without hardening", "CMakePresets.json",
         replaced('"PHONEBOOK_HARDENING": "ON"', '"PHONEBOOK_HARDENING": "OFF"'),
         "release-check", "its tests failed (hardening)"),
    # Ctrl-C, or a signal to the check's process group, as a CI's timeout
    # sends it.
    Case("build interrupted", "CMakeLists.txt",
         appended("add_custom_target(planted_wait ALL COMMAND %s)\n" % WAIT),
         "dev", "interrupted by SIGINT during its build",
         signal=signal.SIGINT, after="build preset"),
    Case("test run terminated", "tests/CMakeLists.txt",
         appended("add_test(NAME planted_wait COMMAND %s)\n" % WAIT),
         "dev", "interrupted by SIGTERM during its tests",
         signal=signal.SIGTERM, after="Start"),
]


def indented(text: str) -> str:
    """The nested check's output, kept apart from this test's own lines,
    without the reruns that it quotes: they name the scratch clone, which
    this test removes."""
    return "".join(
        "    | " + (RERUN + "(in the scratch clone)\n"
                    if line.startswith(RERUN) else line)
        for line in text.splitlines(True))


def named_tests(failed: str) -> tuple:
    """What a last line says failed, "its tests failed (A, B and 2 more)",
    as the words before the list, the names it shows, and whether it
    leaves some out."""
    head, _, listed = failed.partition(" (")
    names = listed[:-1].split(", ") if listed.endswith(")") else []
    more = bool(names) and re.search(r" and [0-9]+ more$", names[-1])
    if more:
        names[-1] = names[-1][:more.start()]
    return head, names, bool(more)


def give(root: str, user: pwd.struct_passwd) -> None:
    """Gives the folder `root` and everything under it to `user`."""
    for top, folders, files in os.walk(root):
        for name in [top] + [os.path.join(top, name) for name in folders + files]:
            os.lchown(name, user.pw_uid, user.pw_gid)


class CheckTest(unittest.TestCase):
    clone = ""

    def run_check(self, case: Case) -> subprocess.CompletedProcess:
        as_user = {}
        if case.unprivileged and os.geteuid() == 0:
            try:
                user = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("there is no user nobody to run the check as")
            # The user's own clone, where the scratch folder lets it in.
            os.chmod(os.path.dirname(self.clone), 0o755)
            give(self.clone, user)
            as_user = {"user": user.pw_uid, "group": user.pw_gid,
                       "extra_groups": [],
                       "env": dict(os.environ, HOME=self.clone)}
        try:
            return subprocess.run(
                ["bash", "scripts/check", case.step], cwd=self.clone,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, text=True, errors="replace",
                timeout=TIMEOUT, **as_user)
        finally:
            if as_user:
                give(self.clone, pwd.getpwuid(0))

    def interrupt_check(self, case: Case) -> subprocess.CompletedProcess:
        """Runs the check on `case.step` in a process group of its own, and
        sends it the case's signal once the step's log holds `case.after`."""
        log = os.path.join(self.clone, "build/check-logs/%s.log" % case.step)
        if os.path.exists(log):
            os.remove(log)
        with subprocess.Popen(
                ["bash", "scripts/check", case.step], cwd=self.clone,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, text=True, errors="replace",
                start_new_session=True) as check:
            try:
                deadline = time.monotonic() + TIMEOUT
                while not (os.path.exists(log) and case.after in open(
                        log, encoding="utf-8", errors="replace").read()):
                    if check.poll() is not None or time.monotonic() > deadline:
                        break
                    time.sleep(0.5)
                else:
                    os.killpg(check.pid, case.signal)
                output = check.communicate(timeout=TIMEOUT)[0]
            finally:
                if check.poll() is None:
                    os.killpg(check.pid, signal.SIGKILL)
        return subprocess.CompletedProcess(check.args, check.returncode,
                                           output)

    def test_the_last_line_says_what_failed_or_was_skipped(self):
        for case in CASES:
            with self.subTest(case.name):
                path = os.path.join(self.clone, case.path)
                original = ""
                if case.path:
                    with open(path, encoding="utf-8") as file:
                        original = file.read()
                    with open(path, "w", encoding="utf-8") as file:
                        file.write(case.plant(original))
                try:
                    result = (self.interrupt_check(case) if case.signal
                              else self.run_check(case))
                finally:
                    if case.path:
                        with open(path, "w", encoding="utf-8") as file:
                            file.write(original)
                if case.failed:
                    self.check_failure(case, result)
                else:
                    self.check_skips(case, result)

    def told(self, case: Case, result) -> str:
        return "bash scripts/check %s, with a %s, said:\n%s" % (
            case.step, case.name, indented(result.stdout[-4000:]))

    def test_a_log_that_cannot_be_written_is_named(self):
        """A full disk, as /dev/full gives it, where the step's log is."""
        log = os.path.join(self.clone, "build/check-logs/dev.log")
        os.makedirs(os.path.dirname(log), exist_ok=True)
        if os.path.lexists(log):
            os.remove(log)
        os.symlink("/dev/full", log)
        try:
            result = self.run_check(Case("log on /dev/full", "", str, "dev",
                                         ""))
        finally:
            os.remove(log)
        told = "bash scripts/check dev, with its log on /dev/full, said:\n" \
            + indented(result.stdout[-4000:])
        self.assertNotEqual(result.returncode, 0, told)
        self.assertEqual(result.stdout.splitlines()[-1:], [
            "check failed in dev: its log could not be written in "
            "build/check-logs"], told)

    def test_given_steps_it_installs_only_what_they_build_with(self):
        """The steps named ask for what they build with, and no more.

        --dry-run, where a fake dpkg and dpkg-query on the PATH say that
        no package and no foreign architecture is there, names the packages
        and architectures of the steps named, and none that only other
        steps need."""
        architectures = ["s390x", "arm64", "armhf", "i386"]
        targets = ["libgtest-dev:" + each for each in architectures] \
            + ["libstdc++6:i386"]
        libcxx = ["libc++-dev", "libc++abi-dev"]
        sources = ["googletest"]
        cases = [  # the steps; of the packages above, those they ask for;
            # whether they add the architectures
            (["dev"], [], False),
            (["dev", "s390x"], targets, True),
            (["reproducible-packages"], targets, True),
            (["libcxx"], libcxx + sources, False),
            (["glibcxx-debug"], sources, False),
        ]
        missing_line = "install-packages: missing: "
        adding = "install-packages: would add the architectures: " \
            + " ".join(architectures)
        with tempfile.TemporaryDirectory() as fakes:
            for name, text in (("dpkg", "#!/bin/sh\n"),
                               ("dpkg-query", "#!/bin/sh\nexit 1\n")):
                with open(os.path.join(fakes, name), "w") as file:
                    file.write(text)
                os.chmod(os.path.join(fakes, name), 0o755)
            environment = dict(os.environ,
                               PATH=fakes + os.pathsep + os.environ["PATH"])
            for steps, asked, adds in cases:
                with self.subTest(steps=steps):
                    result = subprocess.run(
                        ["bash", "scripts/check", "--dry-run"] + steps,
                        cwd=self.clone, env=environment,
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
                    lines = result.stdout.splitlines()
                    missing = {word for line in lines
                               if line.startswith(missing_line)
                               for word in line[len(missing_line):].split()}
                    told = "bash scripts/check --dry-run %s said:\n%s" % (
                        " ".join(steps), indented(result.stdout))
                    self.assertEqual(result.returncode, 1, told)
                    self.assertEqual(
                        sorted(missing & set(targets + libcxx + sources)),
                        sorted(asked), told)
                    self.assertEqual(adding in lines, adds, told)

    def test_the_comparison_of_packages_fails_on_none_and_on_a_difference(self):
        """The reproducible step's comparison, on prepared folders."""
        debs = ["release/phonebook_1.0_amd64.deb", "i386/phonebook_1.0_i386.deb"]
        cases = [  # what the second copy's last package holds, and the end
            ("the same", b"package", 0,
             "compare-packages: 2 packages, the same in both"),
            ("one differs", b"packagf", 1,
             "compare-packages: build/%s differs" % debs[-1]),
            ("one missing", None, 1, "compare-packages: build/%s differs" % debs[-1]),
            ("none", b"", 1, "compare-packages: no package to compare in "
             "first/build"),
        ]
        for name, last, status, end in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                shown = debs if last != b"" else []
                for copy in "first", "second copy":
                    for deb in shown:
                        text = last if copy != "first" and deb == debs[-1] \
                            else b"package"
                        path = os.path.join(folder, copy, "build", deb)
                        os.makedirs(os.path.dirname(path), exist_ok=True)
                        if text is not None:
                            with open(path, "wb") as file:
                                file.write(text)
                os.makedirs(os.path.join(folder, "first", "build"),
                            exist_ok=True)
                os.makedirs(os.path.join(folder, "second copy"), exist_ok=True)
                result = subprocess.run(
                    ["bash", os.path.join(self.clone, "scripts/compare-packages"),
                     "first", "second copy"], cwd=folder,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT, text=True)
                self.assertEqual((result.returncode,
                                  result.stdout.splitlines()[-1:]),
                                 (status, [end]), result.stdout)

    def check_failure(self, case: Case, result) -> None:
        told = self.told(case, result)
        log = "build/check-logs/%s.log" % case.step
        lines = result.stdout.splitlines()
        if case.signal:
            self.assertEqual(result.returncode, 128 + case.signal, told)
        else:
            self.assertNotEqual(result.returncode, 0, told)
        # The planted failure among those named: another, a real fault of
        # the tree, fails its own step too.
        shown = re.fullmatch(r"check failed in (\S+): (.*); its log is (.*)",
                             lines[-1] if lines else "")
        self.assertTrue(shown, "no last line of a failure; " + told)
        self.assertEqual((shown.group(1), shown.group(3)), (case.step, log),
                         told)
        head, names, more = named_tests(shown.group(2))
        planted_head, planted, _ = named_tests(case.failed)
        self.assertEqual(head, planted_head, told)
        if case.signal:
            return  # the signal ends what wrote the log too
        with open(os.path.join(self.clone, log), encoding="utf-8",
                  errors="replace") as file:
            text = file.read()
        for name in planted:
            self.assertTrue(name in names or more and name in text,
                            "%s is not named; %s" % (name, told))
        # The log holds what the step showed, to its end.
        logged = text.splitlines()
        self.assertTrue(logged, "%s is empty; %s" % (log, told))
        self.assertEqual(logged[-1], lines[-2], "%s ends otherwise; %s"
                         % (log, told))

    def check_skips(self, case: Case, result) -> None:
        told = self.told(case, result)
        last = (result.stdout.splitlines() or [""])[-1]
        self.assertEqual(result.returncode, 0, told)
        self.assertTrue(last.startswith("check passed in "), told)
        self.assertTrue(last.endswith("; skipped: " + case.skipped), told)


def main() -> int:
    parser = cli.ArgumentParser(
        prog="check_test.py",
        description="Runs scripts/check in a scratch clone on faults planted "
        "in it, and checks the line that it ends with.")
    parser.add_argument("source", metavar="SOURCE_DIR", type=cli.git_tree,
                        help="the project's source folder, a git clone")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="phonebook-check-") as scratch:
        CheckTest.clone = os.path.join(scratch, "clone")
        clone_tree(os.path.abspath(options.source), CheckTest.clone)
        ready = subprocess.run(
            ["bash", "scripts/check", "--dry-run"], cwd=CheckTest.clone,
            stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if ready.returncode != 0:
            sys.stdout.writelines(cli.skip_lines([(
                "check_test", "the check would install what the machine "
                "lacks, which this test must not")]))
            print(indented(ready.stdout + ready.stderr))
            return 77
        tests = unittest.TestLoader().loadTestsFromTestCase(CheckTest)
        passed = cli.run_tests(parser, tests, options.patterns)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
