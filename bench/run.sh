#!/usr/bin/env bash
# Builds the release program and runs the benchmark on it; installs strace
# and GNU time first when they are missing (as root, or through sudo).
# usage: bench/run.sh [--runs N] [--scale X]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v strace >/dev/null || ! [ -x /usr/bin/time ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq strace time
fi
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/bench.py --phonebook build/release/phonebook "$@"
