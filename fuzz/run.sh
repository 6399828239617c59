#!/usr/bin/env bash
# Fuzzes the real program through its standard input with AFL++, on a build
# instrumented for coverage and checked by AddressSanitizer (leaks included)
# and UndefinedBehaviorSanitizer; then replays every input it kept through
# the model of the dialogue, so that what it covered is checked byte for
# byte too.
#
# usage: fuzz/run.sh SECONDS [INSTANCES]
# Findings land in build/fuzz-out/<instance>/{crashes,hangs}. A progress line
# comes every 30 seconds, and one plain line at the end says what was found.
# Installs AFL++ when the machine lacks it (as root, or through sudo).
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [INSTANCES]}
instances=${2:-1}
cd "$(dirname "$0")/.."

bash scripts/install-packages afl-fuzz:afl++ afl-clang-fast++:afl++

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

# The sum of one field over every instance's statistics.
total() {
  cat "$out"/*/fuzzer_stats 2>/dev/null |
    awk -v field="$1" '$1 == field { sum += $3 } END { print sum + 0 }'
}

findings() {
  find "$out" \( -path '*/crashes/id:*' -o -path '*/hangs/id:*' \) -type f |
    sort
}

mkdir -p "$out"
echo "fuzz: $instances instance(s) for $seconds s; logs in $out.*.log"
pids=()
fuzz_one -M main &
pids+=($!)
for ((i = 1; i < instances; i++)); do
  fuzz_one -S "worker$i" &
  pids+=($!)
done
running() {
  local pid
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && return 0
  done
  return 1
}
for ((waited = 5; ; waited += 5)); do
  sleep 5
  running || break
  if ((waited % 30 == 0)); then
    echo "fuzz: $waited of $seconds s, as AFL++ last counted: $(total execs_done) runs," \
      "$(total corpus_count) inputs kept, $(total saved_crashes) crashes," \
      "$(total saved_hangs) hangs"
  fi
done
wait || true

echo "fuzz: replaying the kept inputs through the model of the dialogue"
replay=0
python3 tests/random_scripts_test.py "$build/phonebook" \
  --replay "$out"/*/queue | tail -n 20 || replay=1

found=$(findings | wc -l)
if [ "$found" -eq 0 ]; then
  echo "fuzz: no findings in $(total execs_done) runs"
else
  echo "fuzz: $found finding(s) under $out/*/crashes and $out/*/hangs;" \
    "replay one with: $build/phonebook < FILE (a hang under timeout 5)"
  findings | sed 's/^/  /'
fi
[ "$found" -eq 0 ] && [ "$replay" -eq 0 ]
