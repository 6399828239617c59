"""The command line of the project's Python scripts: argparse, with every
error as one line that names what is wrong, then the usage, on standard
error with status 2. An option that the script does not take is named
before an argument that is missing, and no option is taken by a prefix of
its name.
"""

import argparse
import math
import os
import re
import shlex
import shutil
import sys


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
    return path


def existing_file(path: str) -> str:
    if not os.path.isfile(path):
        raise argparse.ArgumentTypeError("no such file: %s" % path)
    return path


def directory(path: str) -> str:
    if not os.path.isdir(path):
        raise argparse.ArgumentTypeError("no such directory: %s" % path)
    return path


def command(text: str) -> str:
    """argparse's type of a command line to put before a program, such as an
    emulator with its options: its first word names a program to run. An
    empty one puts nothing before it."""
    words = shlex.split(text)
    if words and not shutil.which(words[0]):
        raise argparse.ArgumentTypeError("no program to run at %s" % words[0])
    return text


def tool(name: str) -> str:
    """argparse's type of a program named by its path or found on the
    PATH."""
    if not shutil.which(name):
        raise argparse.ArgumentTypeError("no program to run at %s" % name)
    return name


def file_to_write(path: str) -> str:
    """argparse's type of a file to write: its folder must be there."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder) or os.path.isdir(path):
        raise argparse.ArgumentTypeError("no folder to write %s in" % path)
    return path


def git_tree(path: str) -> str:
    """argparse's type of a folder that git has cloned or made."""
    if not os.path.isdir(os.path.join(path, ".git")):
        raise argparse.ArgumentTypeError("no git work tree at %s" % path)
    return path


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
