#!/usr/bin/env python3
"""Installs the build and removes it again with the README's commands, read
from its Install section and typed as a user types them, for a table of
prefixes, staging folders and folders to run them from.

usage: install_test.py [--cpack CPACK] [-k PATTERN] BUILD_DIR README

Each case runs in a scratch folder that already holds another install of
the program and files of the user's. The install must put the program
where the kernel resolves the path it was given; the removal must take
away every file that the install put and nothing else, say so, and
status 0; run again, it must change nothing and still end with status 0.
A case that the install refuses must put nothing. A case may set the
prefix when it configures a build of the sources instead, change the install
as root before the removal, and run the removal as an ordinary user; the
files that the removal cannot reach or remove must then be named with the
reason, left, and make its status 1.
"""

import fnmatch
import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import Callable, NamedTuple, Optional

sys.dont_write_bytecode = True  # running the tests leaves the tree clean
import cli  # noqa: E402

TIMEOUT = 120


class Case(NamedTuple):
    name: str
    prefix: str
    stage: Optional[str] = None  # DESTDIR, None for none
    cwd: str = "."  # where the user types the commands, in the scratch folder
    root: str = ""  # where the install must land, "" for the refused ones
    decoys: tuple = ()  # files of the user's that a wrong removal would hit
    configured: bool = False  # the prefix is set when configuring, not typed
    umask: Optional[int] = None  # the umask of the install, None to keep it
    change: Optional[Callable[[str], None]] = None  # done to the root as root
    user: bool = False  # the removal runs as an ordinary user
    limit: str = ""  # prlimit's options for the removal, "" for none
    # (pattern of installed paths under the root, the removal's words for
    # each): the files that the removal must leave and name.
    left: tuple = ()


# The README's layout: each file of the install under the root, with its
# mode.
LAYOUT = {
    "bin/phonebook": 0o755,
    "share/man/man1/phonebook.1.gz": 0o644,
    "share/doc/phonebook/copyright": 0o644,
    "share/doc/phonebook/changelog.gz": 0o644,
}


def nobody() -> pwd.struct_passwd:
    return pwd.getpwnam("nobody")


def give_to_nobody(root: str) -> None:
    user = nobody()
    for top, folders, files in os.walk(root):
        for name in [top] + [os.path.join(top, name) for name in folders + files]:
            os.lchown(name, user.pw_uid, user.pw_gid)


def program_of_mode_0311(root: str) -> None:
    give_to_nobody(root)
    os.chmod(os.path.join(root, "bin", "phonebook"), 0o311)


def dangling_link_in_a_fixed_folder(root: str) -> None:
    give_to_nobody(root)
    folder = os.path.join(root, "bin")
    os.chown(folder, 0, 0)
    os.chmod(folder, 0o755)
    os.remove(os.path.join(folder, "phonebook"))
    os.symlink("nowhere", os.path.join(folder, "phonebook"))


def root_searched_by_root_alone(root: str) -> None:
    os.chmod(root, 0o700)


def program_a_link_to_a_file_of_the_users(root: str) -> None:
    program = os.path.join(root, "bin", "phonebook")
    os.remove(program)
    mine = os.path.join(os.path.dirname(root), "mine")
    with open(mine, "w") as file:
        file.write("the user's own file\n")
    os.symlink(mine, program)


def program_folder_a_dangling_link(root: str) -> None:
    folder = os.path.join(root, "bin")
    shutil.rmtree(folder)
    os.symlink("nowhere", folder)


# {base} is the scratch folder. `link` is a link to `real/sub`, so that
# `link/..` is `real` to the kernel and the scratch folder as text.
CASES = [
    Case("a prefix", "{base}/prefix", root="prefix"),
    Case("a staging folder", "/usr", "{base}/stage", root="stage/usr"),
    Case("a relative prefix", "prefix", root="prefix"),
    Case("a relative staging folder", "/usr", "stage", root="stage/usr"),
    Case("a relative staging folder through a link", "/usr", "../stage",
         cwd="link", root="real/stage/usr", decoys=("stage/usr/bin/phonebook",)),
    Case("a staging folder that holds link and ..", "/usr", "{base}/link/../stage",
         root="real/stage/usr", decoys=("stage/usr/bin/phonebook",)),
    Case("a relative prefix through a link", "../prefix", cwd="link",
         root="real/prefix", decoys=("prefix/bin/phonebook",)),
    Case("a relative staging folder in a folder with a semicolon", "/usr", "stage",
         cwd="a;b", root="a;b/stage/usr", decoys=("a",)),
    Case("a relative staging folder in a folder with a line end", "/usr",
         "stage", cwd="a\nb", root="a\nb/stage/usr", decoys=("a",)),
    Case("a bracket in the prefix", "{base}/x[y", root="x[y"),
    Case("a bracket in the staging folder", "/usr", "{base}/s[t", root="s[t/usr"),
    Case("a space, a star, a semicolon and a line end in the prefix",
         "{base}/a b*c;d\ne", root="a b*c;d\ne", decoys=("a b", "a")),
    Case("bytes that are no UTF-8 in the prefix", "{base}/\udcff\x01",
         root="\udcff\x01"),
    Case("a leading dash in a relative staging folder", "/usr", "-stage",
         root="-stage/usr"),
    Case("a prefix under a folder named as CPack names its own",
         "{base}/_CPack_Packages/prefix", root="_CPack_Packages/prefix"),
    Case("a leading dash in a relative prefix", "-prefix"),
    Case("a leading dash in a relative prefix after ./", "./-prefix",
         root="-prefix"),
    Case("a backslash in the prefix", "{base}/a\\b"),
    Case("a backslash in the staging folder", "/usr", "{base}/a\\b"),
    Case("a leading tilde in the staging folder", "/usr", "~/stage"),
    Case("an install with umask 077", "/usr", "{base}/stage", root="stage/usr",
         umask=0o77),
    # Set when configuring: the install takes a generator expression as it
    # stands; CMake would read a semicolon as a list, whose relative items
    # it puts after the folder it runs in, and the install a quote, ${...}
    # or @...@ as CMake code.
    Case("a generator expression in a prefix set when configuring",
         "{base}/p$<0:-new>", configured=True, root="p$<0:-new>",
         decoys=("p/bin/phonebook",)),
    Case("a semicolon in a prefix set when configuring", "{base}/a;{base}/b",
         configured=True),
    Case("a variable in a prefix set when configuring",
         "{base}/v${{CMAKE_COMMAND}}", configured=True),
    Case("a name between at signs in a prefix set when configuring",
         "{base}/v@CMAKE_COMMAND@", configured=True),
    Case("a quote in a prefix set when configuring", '{base}/q"r',
         configured=True),
    Case("a link to a file of the user's where the program was",
         "{base}/prefix", root="prefix",
         change=program_a_link_to_a_file_of_the_users),
    Case("a link to nowhere where the program's folder was", "{base}/prefix",
         root="prefix", change=program_folder_a_dangling_link,
         left=(("bin/phonebook", "Not reachable, {root}/bin leads to no "
                "folder that can be searched"),)),
    Case("the removal under a limit of open files", "{base}/prefix",
         root="prefix", limit="--nofile=8",
         left=(("*", "Not known whether installed, sh gave no answer (too "
                "many open files)"),)),
    # Removed by an ordinary user.
    Case("an install of root's with umask 077", "{base}/prefix", root="prefix",
         umask=0o77, user=True,
         left=(("*", "Not removed, permission denied"),)),
    Case("an install of root's in a folder that only root may search",
         "{base}/prefix", root="prefix", change=root_searched_by_root_alone,
         user=True, left=(("*", "Not reachable, {root} cannot be searched"),)),
    Case("a file of mode 0311 in a folder that the user may change",
         "{base}/prefix", root="prefix", change=program_of_mode_0311,
         user=True),
    Case("a dangling link in a folder that the user cannot change",
         "{base}/prefix", root="prefix", change=dangling_link_in_a_fixed_folder,
         user=True,
         left=(("bin/phonebook", "Not removed, permission denied"),)),
]


def commands(readme: str) -> dict:
    """The install and the removal that the README's Install section gives,
    without a staging folder and with one, keyed by whether they use one."""
    with open(readme) as file:
        text = file.read()
    section = re.search(r"^## Install\n(.*?)(?=^## )", text, re.S | re.M)
    if not section:
        raise SystemExit("install_test: %s has no Install section" % readme)
    found = {}
    for block in re.findall(r"^```sh\n(.*?)^```", section.group(1),
                            re.S | re.M):
        lines = block.splitlines()
        if len(lines) == 2 and "cmake --install" in lines[0]:
            found["STAGE" in block] = lines
    if sorted(found) != [False, True]:
        raise SystemExit("install_test: the Install section of %s does not "
                         "give the install and the removal, each without "
                         "and with STAGE, as two-line sh blocks" % readme)
    return found


def tree(folder: str) -> dict:
    """Every path under `folder`: a file's bytes, a link's target, or None
    for a folder."""
    state = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            if os.path.islink(path):
                state[path] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                state[path] = None
            else:
                with open(path, "rb") as file:
                    state[path] = file.read()
    return state


def files(state: dict) -> dict:
    """`state` without its folders, which the removal leaves."""
    return {path: content for path, content in state.items()
            if content is not None}


class InstallTest(unittest.TestCase):
    build = ""
    cpack = None
    given = {}  # the README's commands
    readme = ""

    def setUp(self) -> None:
        scratch = tempfile.TemporaryDirectory(prefix="phonebook-install-")
        self.addCleanup(scratch.cleanup)
        self.base = scratch.name
        os.makedirs(os.path.join(self.base, "real", "sub"))
        os.symlink(os.path.join("real", "sub"), os.path.join(self.base, "link"))
        self.home = os.path.join(self.base, "home")
        os.mkdir(self.home)
        # Another install, which every removal must leave.
        self.run_command(self.typed(False, 0, self.base + "/other"))

    def assert_tree(self, expected: dict, what: str, told: str = "",
                    folders: bool = True) -> None:
        """Fails unless the scratch folder holds `expected` (its folders
        too, or files only), naming each path that is missing, not expected
        or changed."""
        actual = tree(self.base)
        if not folders:
            expected, actual = files(expected), files(actual)
        changes = ["%s: %s" % (change, os.path.relpath(path, self.base))
                   for change, paths in [
                       ("missing", expected.keys() - actual.keys()),
                       ("not expected", actual.keys() - expected.keys()),
                       ("changed", {path for path in expected.keys() & actual.keys()
                                    if expected[path] != actual[path]})]
                   for path in sorted(paths)]
        if changes:
            self.fail("%s, in the scratch folder:\n%s\n%s" % (
                what, "\n".join(ascii(change) for change in changes), told))

    def typed(self, staged: bool, line: int, prefix: Optional[str],
              stage: str = "", build: str = "") -> str:
        """The README's command, for the prefix that the build folder was
        configured with when `prefix` is None."""
        command = self.given[staged][line]
        command = command.replace("build/release", shlex.quote(build or self.build))
        if prefix is None:
            command, found = re.subn(r" --prefix DIR\b|-DCMAKE_INSTALL_PREFIX=DIR ",
                                     "", command)
            if not found:
                self.fail("the README's command gives no prefix to leave out: "
                          + command)
        else:
            command = re.sub(r"\bDIR\b", lambda _: shlex.quote(prefix), command)
        return re.sub(r"\bSTAGE\b", lambda _: shlex.quote(stage), command)

    def run_command(self, command: str, cwd: str = ".", status: int = 0,
                    user: bool = False):
        """Runs `command` in a shell from the scratch folder's `cwd`, as the
        user nobody if `user`."""
        environment = {key: value for key, value in os.environ.items()
                       if key != "DESTDIR"}
        environment["HOME"] = self.home
        ids = {}
        if user:
            ids = {"user": nobody().pw_uid, "group": nobody().pw_gid,
                   "extra_groups": []}
        result = subprocess.run(
            ["sh", "-c", "cd -- %s && %s" % (shlex.quote(cwd), command)],
            cwd=self.base, env=environment, capture_output=True,
            timeout=TIMEOUT, **ids)
        told = "%s\n(from %s, status %d)\n%s%s" % (
            command, cwd, result.returncode,
            result.stdout.decode(errors="replace"),
            result.stderr.decode(errors="replace"))
        if status is not None:
            self.assertEqual(result.returncode, status, told)
        return result, told

    def install_and_remove(self, case: Case, between=None) -> None:
        """Installs as `case` says, runs `between`, then removes twice."""
        prefix = case.prefix.format(base=self.base)
        stage = (case.stage or "").format(base=self.base)
        staged = case.stage is not None
        build = remover = self.build
        if case.user:
            if os.geteuid() != 0:
                self.skipTest("the install must be root's and the removal "
                              "another user's: the test does not run as root")
            try:
                nobody()
            except KeyError:
                self.skipTest("there is no user nobody to run the removal as")
            os.chmod(self.base, 0o755)
            # A copy of the removal that the user can read wherever the
            # build folder is.
            remover = os.path.join(self.base, "build")
            os.mkdir(remover)
            with open(os.path.join(self.build, "uninstall.cmake"), "rb") as source, \
                    open(os.path.join(remover, "uninstall.cmake"), "wb") as copy:
                copy.write(source.read())
        for decoy in case.decoys:
            path = os.path.join(self.base, decoy)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write("the user's own file\n")
        os.makedirs(os.path.join(self.base, case.cwd), exist_ok=True)
        before = tree(self.base)
        if case.configured:
            build = remover = self.configured_build()
            result, told = self.run_command(
                "cmake -DCMAKE_INSTALL_PREFIX=%s %s" % (
                    shlex.quote(prefix), shlex.quote(build)), case.cwd, status=None)
            if not case.root:
                self.assertNotEqual(result.returncode, 0, told)
                self.assertIn(os.fsencode(prefix), result.stderr, told)
                self.assert_tree(before, "a refused configure changed files", told)
                return
            self.assertEqual(result.returncode, 0, told)
            prefix = None
        install = self.typed(staged, 0, prefix, stage, build)
        if case.umask is not None:
            install = "umask %03o && %s" % (case.umask, install)
        if not case.root:
            result, told = self.run_command(install, case.cwd, status=None)
            self.assertNotEqual(result.returncode, 0, told)
            self.assert_tree(before, "a refused install changed files", told)
            return
        _, told = self.run_command(install, case.cwd)
        after = tree(self.base)
        installed = sorted(path for path in set(after) - set(before)
                           if after[path] is not None)
        root = os.path.join(self.base, case.root.format(base=self.base))
        self.assertIn(os.path.join(root, "bin", "phonebook"), installed,
                      "the install is not where the kernel resolves it")
        self.assert_modes(installed, root, [path for path in set(after) - set(before)
                                            if after[path] is None], told)
        # Files of the user's beside each installed one.
        for path in installed:
            with open(path + ".mine", "w") as file:
                file.write("the user's own file\n")
        if case.change:
            case.change(root)
        if between:
            between()
        left = {path: words.format(root=root) for pattern, words in case.left
                for path in installed
                if fnmatch.fnmatchcase(os.path.relpath(path, root), pattern)}
        kept = {path: content for path, content in tree(self.base).items()
                if path not in installed or path in left}
        removal = self.typed(staged, 1, prefix, stage, remover)
        if case.limit:
            if not shutil.which("prlimit"):
                self.skipTest("prlimit is not installed")
            removal = re.sub(r"\bcmake\b", lambda _: "prlimit %s cmake" % case.limit,
                             removal, count=1)
        status = 1 if left else 0
        result, told = self.run_command(removal, case.cwd, status, case.user)
        self.assert_tree(kept, "the removal did not remove exactly the install",
                         told)
        self.assert_named(left, result.stdout, told)
        self.assertEqual(result.stdout.count(b"-- Removed: "),
                         len(installed) - len(left), told)
        result, told = self.run_command(removal, case.cwd, status, case.user)
        self.assert_tree(kept, "a second removal changed files", told)
        self.assert_named(left, result.stdout, told)
        self.assertEqual(result.stdout.count(b"-- Not installed: "),
                         len(installed) - len(left), told)

    def assert_modes(self, installed: list, root: str, folders: list,
                     told: str) -> None:
        """Fails unless the install put the README's layout under `root`,
        each file with its mode, and made each folder of mode 0755, as
        install -d makes them whatever the umask."""
        modes = {os.path.relpath(path, root): os.lstat(path).st_mode & 0o7777
                 for path in installed}
        self.assertEqual({path: oct(mode) for path, mode in modes.items()},
                         {path: oct(mode) for path, mode in LAYOUT.items()},
                         told)
        wrong = ["%s %s" % (oct(os.lstat(path).st_mode & 0o7777),
                            ascii(os.path.relpath(path, self.base)))
                 for path in sorted(folders)
                 if os.lstat(path).st_mode & 0o7777 != 0o755]
        self.assertEqual(wrong, [], "folders of the install not of mode 0755\n"
                         + told)

    def assert_named(self, left: dict, said: bytes, told: str) -> None:
        """Fails unless the removal named each path of `left` with its words."""
        for path, words in left.items():
            self.assertIn(os.fsencode("-- %s: %s\n" % (words, path)), said, told)

    build_of_the_sources = None

    def configured_build(self) -> str:
        """A build of the sources, made once, that the cases configure with
        their prefixes."""
        if not InstallTest.build_of_the_sources:
            folder = tempfile.TemporaryDirectory(prefix="phonebook-build-")
            InstallTest.build_of_the_sources = folder
            source = os.path.dirname(os.path.abspath(self.readme))
            with open(os.path.join(self.build, "CMakeCache.txt")) as cache:
                generator = re.search(r"^CMAKE_GENERATOR:INTERNAL=(.*)$",
                                      cache.read(), re.M).group(1)
            for command in [["cmake", "-S", source, "-B", folder.name,
                             "-G", generator, "-DBUILD_TESTING=OFF"],
                            ["cmake", "--build", folder.name, "--parallel"]]:
                result = subprocess.run(command, capture_output=True,
                                        timeout=TIMEOUT)
                self.assertEqual(result.returncode, 0, "%s\n%s%s" % (
                    shlex.join(command), result.stdout.decode(errors="replace"),
                    result.stderr.decode(errors="replace")))
        return InstallTest.build_of_the_sources.name

    @classmethod
    def tearDownClass(cls) -> None:
        if cls.build_of_the_sources:
            cls.build_of_the_sources.cleanup()

    def test_a_failed_install_is_removed_and_the_one_before_stays(self) -> None:
        self.run_command(self.typed(False, 0, self.base + "/first"))
        with open(os.path.join(self.base, "share"), "w") as file:
            file.write("the user's own file, where a folder must go\n")
        before = tree(self.base)
        result, told = self.run_command(self.typed(False, 0, self.base),
                                        status=None)
        self.assertNotEqual(result.returncode, 0, told)
        put = set(tree(self.base)) - set(before)
        self.assertIn(os.path.join(self.base, "bin", "phonebook"), put, told)
        _, told = self.run_command(self.typed(False, 1, self.base))
        self.assert_tree(before, "the removal did not remove exactly what the "
                         "failed install put", told, folders=False)

    def test_a_folder_where_a_file_was_is_named_and_fails(self) -> None:
        prefix = self.base + "/prefix"
        self.run_command(self.typed(False, 0, prefix))
        program = os.path.join(prefix, "bin", "phonebook")
        os.remove(program)
        os.mkdir(program)
        result, told = self.run_command(self.typed(False, 1, prefix), status=1)
        self.assertIn(b"Not removed, a folder: " + os.fsencode(program), result.stdout,
                      told)
        self.assertEqual(files(tree(prefix)), {}, told)

    def test_the_removal_after_making_the_packages(self) -> None:
        def make_packages() -> None:
            with tempfile.TemporaryDirectory() as packages:
                for generator in self.generators:
                    subprocess.run([self.cpack, "-G", generator, "-B", packages],
                                   cwd=self.build, capture_output=True,
                                   check=True, timeout=TIMEOUT)
        self.install_and_remove(Case("", "{base}/prefix", root="prefix"),
                                make_packages)

    generators = []


def add_case_tests() -> None:
    for case in CASES:
        name = "test_" + re.sub(r"\W+", "_", case.name)
        setattr(InstallTest, name,
                lambda self, case=case: self.install_and_remove(case))


def main() -> int:
    parser = cli.ArgumentParser(
        prog="install_test.py",
        description="Installs the build and removes it with the README's "
        "commands, for a table of paths, and checks that the removal "
        "removes that install and nothing else.")
    parser.add_argument("--cpack", type=cli.program,
                        help="cpack, to remove an install after making the "
                        "packages (without it, that case is skipped)")
    parser.add_argument("build", metavar="BUILD_DIR", type=cli.build_folder,
                        help="the configured and built release folder")
    parser.add_argument("readme", metavar="README", type=cli.existing_file,
                        help="README.md, whose Install section gives the "
                        "commands")
    cli.add_pattern_option(parser)
    options = parser.parse_args()
    InstallTest.build = os.path.abspath(options.build)
    InstallTest.given = commands(options.readme)
    InstallTest.readme = options.readme
    InstallTest.cpack = options.cpack
    skipped = []  # said after the run, once the patterns have picked tests
    if options.cpack:
        InstallTest.generators = ["TGZ"]
        if subprocess.run(["sh", "-c", "command -v dpkg-shlibdeps"],
                          capture_output=True).returncode == 0:
            InstallTest.generators.append("DEB")
        else:
            skipped.append(("the Debian package",
                            "dpkg-shlibdeps is not installed"))
    else:
        InstallTest.test_the_removal_after_making_the_packages = unittest.skip(
            "no --cpack")(InstallTest.test_the_removal_after_making_the_packages)
    add_case_tests()
    tests = unittest.TestLoader().loadTestsFromTestCase(InstallTest)
    passed = cli.run_tests(parser, tests, options.patterns, skipped)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
