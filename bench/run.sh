#!/usr/bin/env bash
# Builds the release program and runs bench/bench.py on it with the options
# given, which are bench.py's but --phonebook (--help lists them); installs
# strace, GNU time and valgrind first when they are missing (as root, or
# through sudo; otherwise it names them and stops).
set -euo pipefail
cd "$(dirname "$0")/.."
# bench.py's own parser checks the options before anything is built: it
# ends this script with status 2 on a wrong one, and prints the usage on
# --help, which is all that this script then does.
help=$(python3 -B -c 'import sys
sys.path.insert(0, "bench")
import bench
bench.parse_arguments(sys.argv[1:], for_run_sh=True)' "$@")
if [ -n "$help" ]; then
  echo "$help"
  exit 0
fi
bash scripts/install-packages strace:strace /usr/bin/time:time valgrind:valgrind
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/bench.py --phonebook build/release/phonebook "$@"
