#!/usr/bin/env bash
# Builds the release program and runs the benchmark on it; installs strace,
# GNU time and valgrind first when they are missing (as root, or through
# sudo; otherwise it names them and stops).
#
# usage: bench/run.sh [--help] [--runs N] [--scale X] [--instructions | --startup]
#   --runs N        timed runs of each workload and of its floor, whose
#                   medians are compared (default: 21)
#   --scale X       multiplies the number of commands of every workload and
#                   of the memory measurement (default: 1)
#   --instructions  count instructions per command with valgrind instead
#                   of timing
#   --startup       measure one start instead: its instructions, and the
#                   median peak RSS of --runs runs
#   --help          show this and do nothing else
set -euo pipefail

usage() {
  sed -n '/^# usage: /,/^[^#]/{s/^# usage: /usage: /p;s/^#   /  /p}' "$0"
}
# One line that says what is wrong, then the usage; nothing is built.
wrong() {
  echo "bench/run.sh: $1" >&2
  usage >&2
  exit 2
}
options=("$@")
measure=""
while [ $# -gt 0 ]; do
  case $1 in
    --help) usage; exit 0 ;;
    --instructions | --startup)
      [ -z "$measure" ] || [ "$measure" = "$1" ] ||
        wrong "$measure and $1 do not go together"
      measure=$1 ;;
    --runs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || wrong "--runs needs a count of 1 or more"
      shift ;;
    --scale)
      [[ ${2:-} =~ ^[0-9]*\.?[0-9]+$ && ${2:-} =~ [1-9] ]] ||
        wrong "--scale needs a number above 0"
      shift ;;
    *) wrong "no such option: $1" ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
bash scripts/install-packages strace:strace /usr/bin/time:time valgrind:valgrind
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/bench.py --phonebook build/release/phonebook "${options[@]}"
