#!/usr/bin/env bash
# Fuzzes the real program through its standard input with AFL++, then checks
# every input it kept the slow, thorough way.
#
# The fuzzing instances run a build instrumented for coverage with only the
# cheap checks (the standard library's assertions): a sanitizer build runs
# about twenty times slower, and a fuzzer that slow covers little. Every
# input the instances kept, findings included, is then replayed on a build
# checked by AddressSanitizer (leaks at every exit included) and
# UndefinedBehaviorSanitizer, through the model of the dialogue, so that
# each one is checked byte for byte and for memory errors as well.
#
# usage: fuzz/run.sh [--fresh] SECONDS [INSTANCES]
# A run goes on from the inputs that the last one kept in build/fuzz-out;
# --fresh throws those away and starts again from fuzz/seeds. Findings land
# in build/fuzz-out/<instance>/{crashes,hangs}. A progress line comes every
# 30 seconds, and one plain line at the end says what was found. Installs
# AFL++ when the machine lacks it (as root, or through sudo).
set -euo pipefail
usage="usage: fuzz/run.sh [--fresh] SECONDS [INSTANCES]"
fresh=false
if [ "${1:-}" = --fresh ]; then
  fresh=true
  shift
fi
seconds=${1:?$usage}
instances=${2:-1}
cd "$(dirname "$0")/.."

bash scripts/install-packages afl-fuzz:afl++ afl-clang-fast++:afl++

fast=build/fuzz
checked=build/fuzz-checked
out=build/fuzz-out

# configure_build DIR [ENVIRONMENT...]: an AFL++-instrumented program in DIR.
configure_build() {
  local dir=$1
  shift
  env "$@" cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=afl-clang-fast++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHONEBOOK_ASSERTIONS=ON \
    -DPHONEBOOK_STATIC_RUNTIME=ON -DBUILD_TESTING=OFF >/dev/null
  env "$@" cmake --build "$dir" >/dev/null
}
configure_build "$fast"
configure_build "$checked" AFL_USE_ASAN=1 AFL_USE_UBSAN=1

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
# An instance whose folder the last run left goes on from its queue.
export AFL_AUTORESUME=1
# The replay: sanitizer reports abort, and leaks count as errors.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0

fuzz_one() {
  local role=$1 name=$2
  afl-fuzz -i fuzz/seeds -o "$out" -x fuzz/phonebook.dict -m none -t 2000 \
    -V "$seconds" "$role" "$name" -- "$fast/phonebook" >"$out.$name.log" 2>&1
}

# The sum of one field over every instance's statistics.
total() {
  cat "$out"/*/fuzzer_stats 2>/dev/null |
    awk -v field="$1" '$1 == field { sum += $3 } END { print sum + 0 }'
}

# Files that the instances have kept so far in their `kind` folders: AFL++
# writes its statistics only now and then, the files as it finds them.
count() {
  find "$out" -path "*/$1/id:*" -type f | wc -l
}

findings() {
  find "$out" \( -path '*/crashes/id:*' -o -path '*/hangs/id:*' \) -type f |
    sort
}

if $fresh; then
  rm -rf "$out"
fi
if [ -d "$out/main/queue" ]; then
  echo "fuzz: going on from the $(count queue) inputs the last run kept in" \
    "$out (--fresh starts again from fuzz/seeds)"
else
  echo "fuzz: starting from fuzz/seeds"
fi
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
    echo "fuzz: $waited of $seconds s: $(count queue) inputs kept," \
      "$(count crashes) crashes, $(count hangs) hangs"
  fi
done
wait || true

kept=("$out"/*/queue)
mapfile -t found < <(findings)
echo "fuzz: replaying the kept inputs through the model of the dialogue," \
  "under AddressSanitizer and UndefinedBehaviorSanitizer"
replay=0
python3 tests/random_scripts_test.py "$checked/phonebook" \
  --replay "${kept[@]}" "${found[@]}" | tail -n 20 || replay=1

if [ "${#found[@]}" -eq 0 ]; then
  echo "fuzz: no findings in $(total execs_done) runs" \
    "($(total execs_per_sec | cut -d. -f1) a second)"
else
  echo "fuzz: ${#found[@]} finding(s) under $out/*/crashes and $out/*/hangs;" \
    "replay one with: $checked/phonebook < FILE (a hang under timeout 5)"
  printf '  %s\n' "${found[@]}"
fi
[ "${#found[@]}" -eq 0 ] && [ "$replay" -eq 0 ]
