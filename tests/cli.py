"""The command line of the project's Python scripts: argparse, with every
error as one line that names what is wrong, then the usage, on standard
error with status 2. An option that the script does not take is named
before an argument that is missing, and no option is taken by a prefix of
its name.
"""

import argparse
import fnmatch
import math
import os
import re
import shlex
import shutil
import sys
import traceback
import unittest

# Each word that an argument of one of the path types below was given as,
# with the word that names the same from any folder: rerun_command's.
ABSOLUTE_WORDS = {}


class ArgumentParser(argparse.ArgumentParser):
    def __init__(self, *args, **kwargs) -> None:
        kwargs.setdefault("allow_abbrev", False)
        super().__init__(*args, **kwargs)

    def error(self, message: str) -> None:
        self.exit(2, "%s: %s\n%s" % (self.prog, message, self.format_usage()))

    def parse_args(self, args=None, namespace=None):
        args = sys.argv[1:] if args is None else list(args)
        for argument in args:
            if argument == "--":
                break
            name = argument.split("=", 1)[0]
            if (argument.startswith("-") and name not in self._option_string_actions
                    and not re.fullmatch(r"-[0-9.]+", argument)):
                self.error("no such option: %s" % argument)
        return super().parse_args(args, namespace)


def program(path: str) -> str:
    """argparse's type of an argument that names a program to run."""
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise argparse.ArgumentTypeError("no program to run at %s" % path)
    return given_path(path)


def given_path(path: str) -> str:
    ABSOLUTE_WORDS[path] = os.path.abspath(path)
    return path


def positive_count(text: str) -> int:
    """argparse's type of a count of 1 or more."""
    if not re.fullmatch(r"[0-9]+", text) or int(text) == 0:
        raise argparse.ArgumentTypeError("not a count of 1 or more: %r" % text)
    return int(text)


def positive_number(text: str) -> float:
    """argparse's type of a finite number above 0."""
    try:
        number = float(text)
    except ValueError:
        number = math.nan
    if not (math.isfinite(number) and number > 0):
        raise argparse.ArgumentTypeError("not a number above 0: %r" % text)
    return number


def existing_path(path: str) -> str:
    if not os.path.exists(path):
        raise argparse.ArgumentTypeError("no such file or directory: %s" % path)
    return given_path(path)


def existing_file(path: str) -> str:
    if not os.path.isfile(path):
        raise argparse.ArgumentTypeError("no such file: %s" % path)
    return given_path(path)


def directory(path: str) -> str:
    if not os.path.isdir(path):
        raise argparse.ArgumentTypeError("no such directory: %s" % path)
    return given_path(path)


def build_folder(path: str) -> str:
    """argparse's type of a folder that CMake configured and that holds the
    built program."""
    if not os.path.isfile(os.path.join(path, "CMakeCache.txt")):
        raise argparse.ArgumentTypeError("no CMake build folder at %s" % path)
    program(os.path.join(path, "phonebook"))
    return given_path(path)


def command(text: str) -> str:
    """argparse's type of a command line to put before a program, such as an
    emulator with its options: its first word names a program to run. An
    empty one puts nothing before it."""
    words = shlex.split(text)
    if words and not shutil.which(words[0]):
        raise argparse.ArgumentTypeError("no program to run at %s" % words[0])
    if words and "/" in words[0]:
        ABSOLUTE_WORDS[text] = shlex.join([os.path.abspath(words[0])]
                                          + words[1:])
    return text


def tool(name: str) -> str:
    """argparse's type of a program named by its path or found on the
    PATH."""
    if not shutil.which(name):
        raise argparse.ArgumentTypeError("no program to run at %s" % name)
    return given_path(name) if "/" in name else name


def file_to_write(path: str) -> str:
    """argparse's type of a file to write: its folder must be there."""
    if os.path.isdir(path):
        raise argparse.ArgumentTypeError("%s is a folder, not a file to write"
                                         % path)
    if not os.path.isdir(os.path.dirname(os.path.abspath(path))):
        raise argparse.ArgumentTypeError("no folder to write %s in" % path)
    return given_path(path)


def git_tree(path: str) -> str:
    """argparse's type of a folder that git has cloned or made: its `.git`
    is a folder, or a file where the folder is a linked work tree."""
    if not os.path.exists(os.path.join(path, ".git")):
        raise argparse.ArgumentTypeError("no git work tree at %s" % path)
    return given_path(path)


def rerun_command(argv=None, dropped=(), added=()) -> list:
    """The command that ran this script, `argv` (sys.argv unless given), as
    words that mean the same in any folder: the script's path, and every
    word that an argument of a path type above took (for a command, its
    first word), made absolute wherever it stands; without the options
    named in `dropped`, each with its value; `added` at the end."""
    argv = sys.argv if argv is None else argv
    words = ["python3", os.path.abspath(argv[0])]
    arguments = iter(argv[1:])
    for word in arguments:
        name, equals, value = word.partition("=")
        if word in dropped:
            next(arguments, None)
        elif (name in dropped and equals) or any(
                len(option) == 2 and word.startswith(option)
                for option in dropped):
            pass
        elif word in ABSOLUTE_WORDS:
            words.append(ABSOLUTE_WORDS[word])
        elif name.startswith("-") and equals and value in ABSOLUTE_WORDS:
            words.append(name + equals + ABSOLUTE_WORDS[value])
        else:
            words.append(word)
    return words + list(added)


def rerun_line(command: list) -> str:
    """The last line of every failure of a test: the command that runs the
    failed test again, alone, each word quoted for the shell, so that it
    can be pasted in any folder."""
    return "rerun it alone: " + shlex.join(command)


def exit_with_rerun(main) -> None:
    """Exits with the status that `main` returns, for a script that is one
    test: its failure (status 1, an exit with a message, an exception that
    it did not catch) ends with the command that reruns it."""
    try:
        status = main()
    except SystemExit as end:
        if not isinstance(end.code, str):
            raise
        print(end.code, file=sys.stderr)
        status = 1
    except Exception:
        traceback.print_exc()
        status = 1
    if status == 1:
        sys.stdout.flush()
        print(rerun_line(rerun_command()), file=sys.stderr)
    sys.exit(status)


def test_name(test: unittest.TestCase) -> str:
    """A test's name as -k takes it: Class.test_name."""
    return test.id().split(".", 1)[-1]


def selected(tests: list, patterns: list) -> list:
    """The tests that the -k `patterns` pick: a pattern that is a test's
    whole name, as test_name gives it, picks that test alone; any other
    picks every test whose name contains it, with fnmatch's wildcards."""
    if not patterns:
        return tests
    names = {test_name(test) for test in tests}

    def picks(pattern: str, name: str) -> bool:
        if pattern in names:
            return pattern == name
        return fnmatch.fnmatchcase(name, "*%s*" % pattern)
    return [test for test in tests
            if any(picks(pattern, test_name(test)) for pattern in patterns)]


def each_test(suite) -> list:
    """The tests of a suite, however deeply nested."""
    if isinstance(suite, unittest.TestSuite):
        return [test for part in suite for test in each_test(part)]
    return [suite]


def add_pattern_option(parser: ArgumentParser) -> None:
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        metavar="PATTERN",
                        help="run only the test named PATTERN (Class.test_name, "
                        "as a failure's rerun names it), or else the tests "
                        "whose name contains PATTERN (wildcards as in "
                        "fnmatch); may be given again")


class RerunResult(unittest.TextTestResult):
    """Ends each failure, and each error, with the command that reruns its
    test alone: this script's, with -k and the test's name."""

    def _exc_info_to_string(self, err, test) -> str:
        text = super()._exc_info_to_string(err, test).rstrip("\n")
        # A failure outside a test, such as in a set-up of its class,
        # reruns the tests that the run picked.
        alone = (["-k", test_name(test)]
                 if isinstance(test, unittest.TestCase) else [])
        return "%s\n%s\n" % (text, rerun_line(rerun_command(
            dropped=("-k",), added=alone) if alone else rerun_command()))


def skip_lines(skipped) -> list:
    """Each of the `skipped`, pairs of what was skipped (a test, or a text
    that names a part of one) and why, as unittest's result keeps them, as
    the line that scripts/check collects from a test's output:
    `skipped (REASON): NAME`."""
    return ["skipped (%s): %s\n" % (reason, test if isinstance(test, str)
                                    else test_name(test))
            for test, reason in skipped]


def run_tests(parser: ArgumentParser, suite, patterns: list,
              skipped=()) -> bool:
    """Runs the tests of `suite` that the -k `patterns` pick, each failure
    ending with its rerun; refuses patterns that pick none. Then prints
    what the run skipped, and the parts of tests that the script itself
    left out, `skipped`, as skip_lines does."""
    tests = selected(each_test(suite), patterns)
    if not tests:
        parser.error("no test matches %s" % " or ".join(patterns))
    runner = unittest.TextTestRunner(verbosity=2, resultclass=RerunResult)
    result = runner.run(unittest.TestSuite(tests))
    sys.stderr.flush()
    sys.stdout.writelines(skip_lines(result.skipped + list(skipped)))
    return result.wasSuccessful()


def main() -> None:
    """Answers --help; anything else is refused, with status 2."""
    parser = ArgumentParser(
        prog="cli.py",
        description="The command line that the project's Python scripts "
        "share; imported by them, it does nothing itself.")
    parser.parse_args()
    parser.error("this module runs nothing: run one of the scripts that "
                 "import it")


if __name__ == "__main__":
    main()
