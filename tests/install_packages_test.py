#!/usr/bin/env python3
"""Runs scripts/install-packages with a fake apt-get on the PATH, which
answers its first try to install with apt's words of each case of CASES
and installs on the next, and holds the installer to what it says: a
lock's error is waited for and the step tried again, any other error
ends it with the log's end and one line naming the command.

usage: install_packages_test.py [-k PATTERN] [SOURCE_DIR]

Nothing is installed: the fake dpkg-query finds every package missing, the
fake dpkg adds no architecture, and a fake sudo runs the command itself.
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest
from typing import NamedTuple

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 60
PACKAGE = "phonebook-test-missing"
NAME = "install-packages: "
# Each fake takes its answer from the folder it lies in: apt-get says the
# file `said` on its first try to install, and fails.
FAKES = {
    "apt-get": """#!/bin/sh
here=$(dirname "$0")
case " $* " in *" install "*)
  if [ ! -e "$here/tried" ]; then
    : >"$here/tried"
    cat "$here/said"
    exit 100
  fi ;;
esac
""",
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "dpkg": "#!/bin/sh\n",
    "sudo": '#!/bin/sh\n[ "$1" = -n ] && shift\nexec "$@"\n',
}
DPKG_LOCK = "/var/lib/dpkg/lock-frontend"
HOLDER = "It is held by process 4242 (apt-get)"


class Case(NamedTuple):
    name: str
    said: str  # apt's output on the failing try
    waited: str  # what the installer says it waits for; "" where it fails


CASES = [
    # apt-get install waits for dpkg's locks itself, and at its deadline
    # names the lock alone.
    Case("dpkg's frontend lock at apt's deadline",
         "Waiting for cache lock: Could not get lock %s. %s...\n"
         "E: Unable to acquire the dpkg frontend lock (%s), is another "
         "process using it?\n" % (DPKG_LOCK, HOLDER, DPKG_LOCK),
         "Could not get lock %s. %s" % (DPKG_LOCK, HOLDER)),
    Case("dpkg's lock at apt's deadline",
         "E: Unable to lock the administration directory (/var/lib/dpkg/), "
         "is another process using it?\n",
         "Unable to lock the administration directory (/var/lib/dpkg/), "
         "is another process using it?"),
    Case("the package lists' lock",
         "E: Could not get lock /var/lib/apt/lists/lock. %s\n"
         "E: Unable to lock directory /var/lib/apt/lists/\n" % HOLDER,
         "Could not get lock /var/lib/apt/lists/lock. %s" % HOLDER),
    Case("the archives' lock",
         "E: Unable to lock directory /var/cache/apt/archives/\n",
         "Unable to lock directory /var/cache/apt/archives/"),
    Case("no such package", "E: Unable to locate package %s\n" % PACKAGE, ""),
    Case("a lock that is not another's",
         "E: Unable to acquire the dpkg frontend lock (%s), are you root?\n"
         % DPKG_LOCK, ""),
    Case("a lock file that apt cannot open",
         "E: Could not open lock file /var/lib/apt/lists/lock - open "
         "(30: Read-only file system)\n"
         "E: Unable to lock directory /var/lib/apt/lists/\n", ""),
]


class InstallPackagesTest(unittest.TestCase):
    source = SOURCE

    def install(self, case: Case) -> tuple:
        """The installer's output, with its log's path as LOG, and status."""
        with tempfile.TemporaryDirectory() as fakes:
            for name, text in FAKES.items():
                path = os.path.join(fakes, name)
                with open(path, "w") as file:
                    file.write(text)
                os.chmod(path, stat.S_IRWXU)
            with open(os.path.join(fakes, "said"), "w") as file:
                file.write(case.said)
            environment = dict(os.environ, TMPDIR=fakes,
                               PATH=fakes + os.pathsep + os.environ["PATH"])
            result = subprocess.run(
                ["bash", os.path.join(self.source, "scripts/install-packages"),
                 PACKAGE], env=environment, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                timeout=TIMEOUT)
            logs = [name for name in os.listdir(fakes)
                    if name.startswith("install-packages.")]
            output = result.stdout
            for name in logs:
                output = output.replace(os.path.join(fakes, name), "LOG")
        return output.splitlines(), result.returncode

    def test_a_lock_is_waited_for_and_any_other_error_ends_the_step(self):
        as_root = "sudo -n " if os.geteuid() else ""
        command = ("%senv DEBIAN_FRONTEND=noninteractive apt-get -q -o "
                   "DPkg::Lock::Timeout=300 install -y %s" % (as_root, PACKAGE))
        begun = [NAME + "updating the package lists (log: LOG)",
                 NAME + "installing: %s (log: LOG)" % PACKAGE]
        for case in CASES:
            with self.subTest(case.name):
                lines, status = self.install(case)
                if case.waited:
                    expected = begun + [
                        NAME + "waiting up to 5 minutes for another package "
                        "manager: " + case.waited], 0
                else:
                    expected = begun + case.said.splitlines() + [
                        NAME + "failed: %s; the whole log is LOG" % command], 1
                self.assertEqual((lines, status), expected)


def main() -> int:
    parser = cli.ArgumentParser(
        prog="install_packages_test.py",
        description="Runs scripts/install-packages with a fake apt-get and "
        "checks what it says of apt's errors.")
    parser.add_argument("source", metavar="SOURCE_DIR", nargs="?",
                        type=cli.directory, default=SOURCE,
                        help="the project's source folder (default: the one "
                        "that holds this script)")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    InstallPackagesTest.source = options.source
    tests = unittest.TestLoader().loadTestsFromTestCase(InstallPackagesTest)
    return 0 if cli.run_tests(parser, tests, options.patterns) else 1


if __name__ == "__main__":
    sys.exit(main())
