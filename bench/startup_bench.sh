#!/usr/bin/env bash
# Start-up of the console against a bare Qt window in the same run, on the demo classroom and on a data
# directory with a million practice runs; and the history list ready against the sqlite3 shell running
# its statement. Goals: window shown within 1.5 times the bare window's time; history ready within
# 1.2 times the shell's time.
# usage: bench/startup_bench.sh [PRACTICE_ROWS]   (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
[ -x build/bin/bare_window ] && [ -x build/bin/qxmanager ] || bash scripts/setup.sh >/dev/null
command -v Xvfb >/dev/null || apt-get install -y -qq xvfb >/dev/null
work=$(mktemp -d /tmp/qx-startup-bench.XXXXXX)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"

now() { date +%s%3N; }
# Median of five runs of "launch to first on screen", in milliseconds.
median() { sort -n | sed -n 5p; }
shown_after() { # command...; prints launch-to-shown milliseconds
  local start out
  start=$(now)
  out=$("$@" 2>&1 >/dev/null | grep -E '^(shown|history|ready) ')
  echo "$(($(echo "$out" | awk '/^shown/ {print $2; exit}') - start)) $(echo "$out" | awk '/^history/ {print $3 - $2}') $(($(echo "$out" | awk '/^ready/ {print $2}') - start))"
}

for set in demo large; do
  data=$work/$set/data
  if [ $set = demo ]; then build/bin/qxstation init "$data" >/dev/null
  else build/bin/qxstation init "$data" --practice "$rows" --groups 12 >/dev/null; fi
  mkdir -p "$work/$set/machine/VornelSoft" "$work/$set/user"
  printf '[DBOptions]\nLock=1\nDBLocal=0\nDBPath=%s\n' "$data" > "$work/$set/machine/VornelSoft/QX2.conf"
done
console() { XDG_CONFIG_DIRS=$work/$1/machine XDG_CONFIG_HOME=$work/$1/user QX_STARTUP_TIMING=1 shown_after build/bin/qxmanager; }

# Runs interleaved, so the reference and the console meet the same conditions.
for _ in 1 2 3 4 5 6 7 8 9; do
  shown_after build/bin/bare_window | cut -d' ' -f1 >>"$work/bare"
  console demo >>"$work/demo.runs"
  console large >>"$work/large.runs"
done
bare=$(median <"$work/bare")
echo "bare Qt window: shown after $bare ms (median of 9)"

history_sql=$(printf '%s\n' \
  'SELECT "group".name as group_name,  student.name as student_name, practice.date, practice.cpm,' \
  'practice.accuracy, practice.count, practice.duration, practice.errors, practice.parameters, practice.desc' \
  'FROM practice LEFT JOIN student ON student.id_student = practice.id_student' \
  'LEFT JOIN "group" ON "group".id_group = student.id_group;')

for set in demo large; do
  data=$work/$set/data
  runs=$(cat "$work/$set.runs")
  shown=$(echo "$runs" | cut -d' ' -f1 | median)
  read_ms=$(echo "$runs" | cut -d' ' -f2 | median)
  ready=$(echo "$runs" | cut -d' ' -f3 | median)
  shell=$(for _ in 1 2 3 4 5 6 7 8 9; do s=$(now); sqlite3 "$data/qx.db" "$history_sql" >/dev/null; echo $(($(now) - s)); done | median)
  practice=$(sqlite3 "$data/qx.db" 'SELECT count(*) FROM practice')
  echo "$set ($practice practice runs): window shown after $shown ms, ratio to the bare window $(echo "scale=2; $shown / $bare" | bc) (goal <= 1.5)"
  echo "  history read in the background in $read_ms ms, every list ready $ready ms after launch; sqlite3 shell $shell ms;" \
       "ratio of the read $(echo "scale=2; $read_ms / $shell" | bc), of launch-to-ready $(echo "scale=2; $ready / $shell" | bc) (goal <= 1.2)"
done
