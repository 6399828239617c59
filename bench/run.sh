#!/usr/bin/env bash
# Builds the optimised program and runs the benchmark on it.
# usage: bench/run.sh [bench.py options]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v strace >/dev/null || ! [ -x /usr/bin/time ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq strace time
fi
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/bench.py build/release/phonebook "$@"
