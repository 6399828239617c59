#!/usr/bin/env bash
# Fuzzes the real program through its standard input with AFL++, then checks
# every input it kept the slow, thorough way.
#
# The fuzzing instances run a build instrumented for coverage with only the
# cheap checks (the standard library's assertions): a sanitizer build runs
# many times slower, and a fuzzer that slow covers little. Every input the
# instances kept, findings included, is then replayed on a build checked by
# AddressSanitizer and UndefinedBehaviorSanitizer, through the model of the
# dialogue, so that each one is checked byte for byte and for memory errors
# as well. Leaks are checked at every exit but one: the program's end when
# memory runs out, which skips what runs at exit, the leak check with it. The
# checked build is a plain clang++ one with debugging information, so that
# its sanitizers' reports name source lines.
#
# usage: fuzz/run.sh [--help] [--fresh] SECONDS [INSTANCES]
# INSTANCES (1 unless given) AFL++ instances fuzz side by side for SECONDS:
# main, worker1 and so on. A run goes on from the inputs that the last one
# kept in build/fuzz-out; --fresh throws those away and starts again from
# fuzz/seeds. Findings land in build/fuzz-out/<instance>/{crashes,hangs}; an
# input whose output differs from the model stays in the instance's queue/,
# and the replay's log is build/fuzz-out.replay.log. A progress line comes
# every 30 seconds. fuzz/summary.sh ends the run with one plain line: no
# findings, or how many crashes, hangs and inputs that differ from the
# model the kept inputs hold, with the command that shows the first (a run
# that goes on counts the earlier runs' findings again). The line gives
# this run's runs and the seconds its instances fuzzed, and the seconds
# asked for where those differ. The status is 0 only for no findings. An
# instance that fails to start or stops with an error fails the run, with
# the reason from its log. Installs AFL++ when the machine lacks it (as
# root, or through sudo).
set -euo pipefail
# The usage line; with `--help`, the comment that follows it too.
usage() {
  if [ "${1-}" = --help ]; then
    sed -n '/^# usage: /,/^[^#]/{/^#/{s/^# usage: /usage: /;s/^# \{0,1\}//;p}}' "$0"
  else
    sed -n 's/^# usage: /usage: /p' "$0"
  fi
}
# One line that says what is wrong, then the usage; nothing is built.
wrong() {
  echo "fuzz/run.sh: $1" >&2
  usage >&2
  exit 2
}
fresh=false
arguments=()
for argument in "$@"; do
  case $argument in
    --help) usage --help; exit 0 ;;
    --fresh) fresh=true ;;
    -*) wrong "no such option: $argument" ;;
    *) arguments+=("$argument") ;;
  esac
done
set -- "${arguments[@]}"
if [ $# -eq 0 ]; then
  wrong "SECONDS is missing"
elif [[ ! $1 =~ ^[1-9][0-9]*$ ]]; then
  wrong "SECONDS must be a whole number of seconds above 0, not '$1'"
elif [ $# -gt 1 ] && [[ ! $2 =~ ^[1-9][0-9]*$ ]]; then
  wrong "INSTANCES must be a whole number above 0, not '$2'"
elif [ $# -gt 2 ]; then
  wrong "one argument too many: '$3'"
fi
seconds=$1
instances=${2:-1}
cd "$(dirname "$0")/.."

bash scripts/install-packages afl-fuzz:afl++ afl-clang-fast++:afl++ \
  clang++:clang llvm-symbolizer:llvm

fast=build/fuzz
checked=build/fuzz-checked
out=build/fuzz-out

# configure_build DIR COMPILER [CMAKE OPTIONS...]: the program in DIR.
configure_build() {
  local dir=$1 compiler=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$dir" >/dev/null
}
configure_build "$fast" afl-clang-fast++ -DPHONEBOOK_ASSERTIONS=ON \
  -DPHONEBOOK_STATIC_RUNTIME=ON
configure_build "$checked" clang++ -DPHONEBOOK_SANITIZERS=ON

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
# An instance whose folder the last run left goes on from its queue.
export AFL_AUTORESUME=1

fuzz_one() {
  local role=$1 name=$2
  afl-fuzz -i fuzz/seeds -o "$out" -x fuzz/phonebook.dict -m none -t 2000 \
    -V "$seconds" "$role" "$name" -- "$fast/phonebook" >"$out.$name.log" 2>&1
}

# The sum of one field over every instance's statistics.
total() {
  { cat "$out"/*/fuzzer_stats 2>/dev/null || true; } |
    awk -v field="$1" '$1 == field { sum += $3 } END { print sum + 0 }'
}

# Files that the instances have kept so far in their `kind` folders: AFL++
# writes its statistics only now and then, the files as it finds them.
count() {
  find "$out" -path "*/$1/id:*" -type f | wc -l
}

if $fresh; then
  rm -rf "$out" "$out".*.log "$out".*.status
fi
rm -f "$out".*.status
if [ -d "$out/main/queue" ]; then
  echo "fuzz: going on from the $(count queue) inputs the last run kept in" \
    "$out (--fresh starts again from fuzz/seeds)"
else
  echo "fuzz: starting from fuzz/seeds"
fi
mkdir -p "$out"
echo "fuzz: $instances instance(s) for $seconds s; logs in $out.*.log"
# What the statistics held before this run, so that a run that goes on
# reports its own executions alone.
execs_before=$(total execs_done)
started=$SECONDS
names=(main)
for ((i = 1; i < instances; i++)); do
  names+=("worker$i")
done
pids=()
fuzz_one -M main &
pids+=($!)
for name in "${names[@]:1}"; do
  fuzz_one -S "$name" &
  pids+=($!)
done
running() {
  local pid
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && return 0
  done
  return 1
}
# Asked every second, so that the seconds the last line gives are those
# the instances took, to the second.
for ((waited = 1; ; waited++)); do
  sleep 1
  running || break
  if ((waited % 30 == 0)); then
    echo "fuzz: $waited of $seconds s: $(count queue) inputs kept," \
      "$(count crashes) crashes, $(count hangs) hangs"
  fi
done
for i in "${!pids[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  echo "$status" >"$out.${names[$i]}.status"
done
fuzzed=$((SECONDS - started))
execs=$(($(total execs_done) - execs_before))
exec bash fuzz/summary.sh "$checked/phonebook" "$out" "$execs" "$fuzzed" \
  "$seconds"
