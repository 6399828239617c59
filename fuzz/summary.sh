#!/usr/bin/env bash
# Says what a fuzzing run found: the last step of fuzz/run.sh, apart so that
# a test can run it on an output folder it prepared, without AFL++.
#
# An instance that failed fails the run, with the end of its log. Otherwise
# every input that the instances kept, findings included, is replayed on
# CHECKED through the model of the dialogue, and one last line says what
# the kept inputs hold: no findings, or how many crashes, hangs and inputs
# that differ from the model, with the command that shows the first of
# them. A run that went on from an earlier one's inputs holds those too.
#
# usage: fuzz/summary.sh [--help] CHECKED OUT RUNS SECONDS [ASKED]
# CHECKED is the program that replays the inputs: the build that the
# sanitizers check. OUT is the instances' output folder; each instance NAME
# left its log in OUT.NAME.log and its exit status in OUT.NAME.status. RUNS
# is how many times this run's instances ran the program, SECONDS how long
# they fuzzed, and ASKED, where given, the seconds asked for, which the last
# line gives too where they differ from SECONDS. The replay's log is
# OUT.replay.log. The status is 0 when nothing was found, 1 otherwise.
set -euo pipefail
# The usage line; with `--help`, the comment that follows it too.
usage() {
  if [ "${1-}" = --help ]; then
    sed -n '/^# usage: /,/^[^#]/{/^#/{s/^# usage: /usage: /;s/^# \{0,1\}//;p}}' "$0"
  else
    sed -n 's/^# usage: /usage: /p' "$0"
  fi
}
wrong() {
  echo "fuzz/summary.sh: $1" >&2
  usage >&2
  exit 2
}
case ${1:-} in
  --help) usage --help; exit 0 ;;
  -*) wrong "no such option: $1" ;;
esac
if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  wrong "it takes 4 or 5 arguments, not $#"
elif [ ! -x "$1" ] || [ ! -f "$1" ]; then
  wrong "no program to run at $1"
elif [ ! -d "$2" ]; then
  wrong "no output folder at $2"
elif [[ ! $3 =~ ^[0-9]+$ || ! $4 =~ ^[0-9]+$ ]]; then
  wrong "RUNS and SECONDS must be whole numbers, not '$3' and '$4'"
elif [[ ! ${5-0} =~ ^[0-9]+$ ]]; then
  wrong "ASKED must be a whole number, not '$5'"
fi
# Absolute, so that the commands it prints work from any folder.
absolute() {
  printf '%s/%s' "$(cd "$(dirname -- "$1")" && pwd)" "$(basename -- "$1")"
}
checked=$(absolute "$1") out=$(absolute "$2") runs=$3 seconds=$4
asked=${5-$4}
tests=$(cd "$(dirname "$0")/../tests" && pwd)

failed=()
for status_file in "$out".*.status; do
  [ -e "$status_file" ] || continue
  name=${status_file#"$out."}
  name=${name%.status}
  if [ "$(cat "$status_file")" != 0 ]; then
    failed+=("$name")
    echo "fuzz: instance $name failed; the end of $out.$name.log:" >&2
    tail -n 15 "$out.$name.log" >&2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed, since instance(s) ${failed[*]} did not fuzz"
  exit 1
fi

# Findings by kind, each kind's files in order.
kind_files() {
  find "$out" -path "*/$1/id:*" -type f | sort
}
mapfile -t crashes < <(kind_files crashes)
mapfile -t hangs < <(kind_files hangs)
kept=()
for queue in "$out"/*/queue; do
  [ -d "$queue" ] && kept+=("$queue")
done

replay_log=$out.replay.log
differing_list=$out.differing
echo "fuzz: replaying the kept inputs through the model of the dialogue on" \
  "$checked; log in $replay_log"
replayed=0
# Leaks count as errors, and a report names its source lines. (afl-fuzz
# refuses these options in its own environment.)
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  python3 "$tests/random_scripts_test.py" "$checked" \
    --differing-to "$differing_list" \
    --replay "${kept[@]}" "${crashes[@]}" "${hangs[@]}" \
    >"$replay_log" 2>&1 || replayed=$?
# The replay's summary, with the first few of the inputs that differ.
shown=5
sed -n '/^[0-9]* inputs replayed/,$p' "$replay_log" |
  awk -v shown=$shown -v replay_log="$replay_log" '
    NR == 1 { print; next }
    /^  / { if (++listed <= shown) print }
    END { if (listed > shown) printf "  and %d more: see %s\n", listed - shown, replay_log }'
if ! grep -q '^[0-9]* inputs replayed' "$replay_log"; then
  echo "fuzz: the replay failed before its summary (status $replayed): see" \
    "$replay_log"
  exit 1
fi
if [ ! -f "$differing_list" ]; then
  echo "fuzz: the replay left no list of the inputs that differ: see" \
    "$replay_log"
  exit 1
fi
# The kept inputs that differ: a crash or a hang is counted as such.
mapfile -t differing < <(sed -n '\|/queue/|p' "$differing_list")
rm -f "$differing_list"

figures="$runs runs in $seconds s ($((runs / (seconds > 0 ? seconds : 1))) a second"
if [ "$asked" -ne "$seconds" ]; then
  figures+="; $asked s were asked for"
fi
figures+=")"
if [ $((${#crashes[@]} + ${#hangs[@]} + ${#differing[@]})) -eq 0 ]; then
  if [ "$replayed" -ne 0 ]; then
    echo "fuzz: the replay failed (status $replayed): see $replay_log"
    exit 1
  fi
  echo "fuzz: no findings in $figures"
  exit 0
fi

# The command that shows each kind of finding best: a crash with the
# sanitizers' report, a hang under a time limit, a difference as the
# replay shows it.
show_crash() {
  printf 'UBSAN_OPTIONS=print_stacktrace=1 %q < %q' "$checked" "$1"
}
show_hang() {
  printf 'timeout 5 %q < %q' "$checked" "$1"
}
show_difference() {
  printf 'python3 %q %q --replay %q' "$tests/random_scripts_test.py" \
    "$checked" "$1"
}
if [ ${#crashes[@]} -gt 0 ]; then
  first=$(show_crash "${crashes[0]}")
elif [ ${#hangs[@]} -gt 0 ]; then
  first=$(show_hang "${hangs[0]}")
else
  first=$(show_difference "${differing[0]}")
fi
echo "fuzz: the kept inputs hold ${#crashes[@]} crash(es), ${#hangs[@]}" \
  "hang(s) and ${#differing[@]} input(s) that differ from the model, after" \
  "$figures; show the first with: $first"
exit 1
