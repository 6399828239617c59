#!/usr/bin/env bash
# Builds the release program and runs the benchmark on it; installs strace,
# GNU time and valgrind first when they are missing (as root, or through
# sudo; otherwise it names them and stops).
# usage: bench/run.sh [--runs N] [--scale X] [--instructions]
set -euo pipefail
cd "$(dirname "$0")/.."
# Help, or an argument it does not take, before anything is built.
python3 bench/bench.py --phonebook build/release/phonebook --check-arguments "$@"
bash scripts/install-packages strace:strace /usr/bin/time:time valgrind:valgrind
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/bench.py --phonebook build/release/phonebook "$@"
