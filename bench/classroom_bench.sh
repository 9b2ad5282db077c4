#!/usr/bin/env bash
# The classroom view's reading with 30 and with 300 open sessions and a million practice runs, on
# SQLite and on a private PostgreSQL server, against the same statement in the sqlite3 shell or psql
# in the same run (goal: at most 1.5 times; on the server at most 0.2 s at 300 sessions); and what it
# does to the workstations' writes (goal: no write waits for it). On a folder a write waits at most
# for one statement of the view's: its longest, timed while nobody writes, is printed. Then 30
# simulated workstations' mean and longest commit, in rounds of 20 s taken in turn alone, with the
# view reading every 5 s as the window does, and with it reading back to back.
# usage: bench/classroom_bench.sh [PRACTICE_ROWS] [ENGINES]   (default 1000000, "sqlite postgresql")
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
engines=${2:-sqlite postgresql}
bin=build/bin
[ -x $bin/classroom_bench ] && [ -x $bin/qxstation ] || bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/qx-classroom-bench.XXXXXX)
# The server runs as an unprivileged user, who needs a folder of its own.
server=/tmp/qx-classroom-bench-pg.$$
# Each step on its own: with errexit, a step that fails would end the clean-up.
trap 'kill $(jobs -p) 2>/dev/null || true; bash tests/pg_cluster.sh stop "$server" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# The history ends yesterday: today's runs are the ones the room writes, after it, as in a lesson.
init=(--practice "$rows" --groups 12 --min-students 32 --max-students 36 --last-day "$(date -d yesterday +%F)")

# The mean of the numbers on stdin, the lowest and the highest fifth left out.
tmean() { sort -n | awk '{v[NR] = $1} END {lo = int(NR / 5) + 1; hi = NR - int(NR / 5); s = 0;
                                          for (i = lo; i <= hi; i++) s += v[i]; printf "%.2f", s / (hi - lo + 1)}'; }
# The statement's milliseconds in the engine's shell, a figure for each of 30 runs after three more
# that warm up; SQLite's shell times to the millisecond, so each of its figures is the mean of ten
# copies run from one line.
shell_times() {
  if [ "$engine" = sqlite ]; then
    local line
    line=$(for _ in $(seq 10); do tr '\n' ' ' <"$1"; done)
    { echo ".output /dev/null"; echo ".timer on"; for _ in $(seq 33); do echo "$line"; done; } |
      sqlite3 "$data/qx.db" | awk '/^Run Time/ {print $4 * 100}' | tail -n +4
  else
    { echo '\timing on'; echo '\o /dev/null'; for _ in $(seq 33); do cat "$1"; done; } |
      psql -X -q "$conn" | awk '/^Time:/ {print $2}' | tail -n +4
  fi
}
# Starts the view's reading with SESSIONS open, in the background, and waits for its first figures.
start_view() { # SESSIONS OUT ARGS...
  local n=$1 out=$2
  shift 2
  $bin/classroom_bench "$target" "$n" "$@" >"$out" &
  view=$!
  until grep -q '^seats' "$out"; do
    kill -0 $view 2>/dev/null || { echo "classroom_bench failed"; exit 1; }
    sleep 0.2
  done
}
stop_view() { kill $view 2>/dev/null; wait $view 2>/dev/null || true; }
# 30 workstations, a run every two seconds each, for 20 s: the mean and the longest commit.
simulate() {
  $bin/qxstation simulate "${station[@]}" --workstations 30 --seconds 20 --rate 0.5 |
    sed -n 's/.*took \([0-9.]*\) ms on average, \([0-9]*\) ms at most.*/\1 \2/p'
}

for engine in $engines; do
  if [ "$engine" = sqlite ]; then
    data=$work/data
    $bin/qxstation init "$data" "${init[@]}" >/dev/null
    target=$data
    station=("$data")
  else
    bash tests/pg_cluster.sh start "$server" 100 durable >/dev/null
    admin=$(cat "$server/conninfo")
    psql -X -q "$admin" -c 'CREATE DATABASE qxbench'
    conn="$admin dbname=qxbench"
    $bin/qxstation init --engine postgresql --connection "$conn" "${init[@]}" >/dev/null
    psql -X -q "$conn" -c 'VACUUM ANALYZE'
    target="postgresql:$conn"
    station=(--engine postgresql --connection "$conn")
  fi
  echo "== $engine, $rows practice runs"
  for n in 30 300; do
    start_view $n "$work/view$n.txt" 30 "$work/s$n.sql" --hold 600
    ours=$(grep '^times_ms' "$work/view$n.txt" | tr ' ' '\n' | tail -n +2 | tmean)
    shell=$(shell_times "$work/s$n.sql" | tmean)
    stop_view
    printf '%3d sessions: reading %7.2f ms, the statement in the shell %7.2f ms, ratio %.2f (goal <= 1.5); %s\n' \
      $n "$ours" "$shell" "$(echo "$ours / $shell" | bc -l)" \
      "$(sed -n 's/^seats \([0-9]*\) statements \([0-9]*\) longest_statement_ms \([0-9.]*\)/\1 tiles, \2 statements a reading, the longest \3 ms/p' "$work/view$n.txt")"
  done
  declare -A means longests
  for mode in alone every5s nonstop; do means[$mode]=; longests[$mode]=; done
  for round in 1 2 3; do
    for mode in alone every5s nonstop; do
      case $mode in
      alone) read -r mean longest < <(simulate) ;;
      *)
        start_view 300 "$work/busy.txt" 3 "$work/busy.sql" --hold 24 --every "$([ $mode = nonstop ] && echo 0 || echo 5000)"
        read -r mean longest < <(simulate)
        wait $view
        [ $mode = nonstop ] && failed=$(sed -n 's/^held_readings \([0-9]*\) failed \([0-9]*\).*/\1 readings, \2 of them found the database busy/p' "$work/busy.txt")
        ;;
      esac
      means[$mode]+="$mean "
      longests[$mode]+="$longest "
    done
  done
  for mode in alone every5s nonstop; do
    printf 'workstations %-30s mean commit %6s ms (rounds: %s), longest %5s ms (rounds: %s)\n' \
      "$(case $mode in alone) echo 'alone:' ;; every5s) echo 'with the view every 5 s:' ;; *) echo 'with the view back to back:' ;; esac)" \
      "$(echo ${means[$mode]} | tr ' ' '\n' | sort -n | sed -n 2p)" "${means[$mode]% }" \
      "$(echo ${longests[$mode]} | tr ' ' '\n' | sort -n | tail -1)" "${longests[$mode]% }"
  done
  echo "the view back to back, last round: ${failed:-?}"
  [ "$engine" = sqlite ] || bash tests/pg_cluster.sh stop "$server" >/dev/null
done
