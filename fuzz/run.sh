#!/usr/bin/env bash
# Fuzzes the real program through its standard input with AFL++, on a build
# instrumented for coverage and checked by AddressSanitizer (leaks included)
# and UndefinedBehaviorSanitizer.
#
# usage: fuzz/run.sh SECONDS [INSTANCES]
# Findings land in build/fuzz-out/<instance>/{crashes,hangs}; the summary is
# printed at the end. Installs AFL++ when the machine lacks it.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [INSTANCES]}
instances=${2:-1}
cd "$(dirname "$0")/.."

if ! command -v afl-fuzz >/dev/null || ! command -v afl-clang-fast++ >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq afl++
fi

build=build/fuzz
out=build/fuzz-out
AFL_USE_ASAN=1 AFL_USE_UBSAN=1 cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=afl-clang-fast++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF >/dev/null
AFL_USE_ASAN=1 AFL_USE_UBSAN=1 cmake --build "$build" >/dev/null

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
# AFL++ wants sanitizer reports to abort; leaks count as crashes.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0

fuzz_one() {
  local role=$1 name=$2
  afl-fuzz -i fuzz/seeds -o "$out" -x fuzz/phonebook.dict -m none -t 2000 \
    -V "$seconds" "$role" "$name" -- "$build/phonebook" >"$out.$name.log" 2>&1
}

mkdir -p "$out"
fuzz_one -M main &
for ((i = 1; i < instances; i++)); do
  fuzz_one -S "worker$i" &
done
wait

for stats in "$out"/*/fuzzer_stats; do
  instance=$(basename "$(dirname "$stats")")
  grep -E '^(run_time|execs_done|corpus_count|saved_crashes|saved_hangs) ' \
    "$stats" | sed "s/^/$instance: /"
done
find "$out" -path '*/crashes/id:*' -o -path '*/hangs/id:*' | sort
