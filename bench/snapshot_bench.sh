#!/usr/bin/env bash
# How long a backup's snapshot keeps the workstations' writes waiting: 30 simulated workstations
# write 2 runs a second each, once alone and once while backups are taken, and the simulation's
# retries and longest commit are printed for both, with the snapshot's hold against one plain read
# of the database file measured in the same run.
# usage: bench/snapshot_bench.sh [PRACTICE_ROWS] [SECONDS] [stress]
#   (3000000 rows make a database of about 500 MB; "stress" runs stress-ng --cpu 2 beside it all)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-3000000}
seconds=${2:-40}
stress=${3:-}
bin=build/bin
[ -x "$bin/qxadmin" ] || bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/qx-snapshot-bench.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
"$bin/qxstation" init "$work/data" --practice "$rows" --groups 12 --min-students 30 >/dev/null
size=$(stat -c %s "$work/data/qx.db")
echo "database: $((size / 1048576)) MiB"
if [ "$stress" = stress ]; then
  command -v stress-ng >/dev/null || apt-get install -y -qq stress-ng >/dev/null
  stress-ng --cpu 2 --quiet &
  echo "with stress-ng --cpu 2 beside it"
fi

. bench/lib.sh
plain_read() { cat "$work/data/qx.db" >/dev/null; }
read_s=$(best plain_read)

simulate() { "$bin/qxstation" simulate "$work/data" --workstations 30 --seconds "$seconds" --rate 2; }
figures() { # retries, mean and longest commit of a simulation's report
  sed -n 's/.* \([0-9]*\) writes gave up and were tried again.* took \([0-9.]*\) ms on average, \([0-9]*\) ms at most.*/\1 retries, commit mean \2 ms, longest \3 ms/p' "$1"
}
simulate >"$work/alone.txt"
simulate >"$work/beside.txt" &
sim=$!
sleep 5
holds=()
while kill -0 "$sim" 2>/dev/null; do
  out=$("$bin/qxadmin" backup "$work/data" "$work/b.qxd" 2>&1) || { echo "$out"; break; }
  holds+=("$(echo "$out" | grep -o 'waiting [0-9]* ms' | grep -o '[0-9]*')")
  sleep 2
done
wait "$sim" || true
longest=$(printf '%s\n' "${holds[@]}" | sort -n | tail -1)
echo "workstations alone:          $(figures "$work/alone.txt")"
echo "workstations beside backups: $(figures "$work/beside.txt")"
grep -q ' 0 records lost' "$work/beside.txt" || echo "RECORDS LOST: $(cat "$work/beside.txt")"
printf 'snapshot: %d backups, longest hold %d ms (goal <= 1200 at 500 MB); %.0f ms per GB\n' "${#holds[@]}" \
  "$longest" "$(echo "$longest * 1073741824 / $size" | bc -l)"
printf 'plain read of the file: %.0f ms; hold against it %.2f\n' "$(echo "$read_s * 1000" | bc -l)" \
  "$(echo "$longest / ($read_s * 1000)" | bc -l)"
