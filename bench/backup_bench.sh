#!/usr/bin/env bash
# Backup and restore against zip and unzip on the same data directory, in the same run, and the
# longest time a snapshot step keeps the workstations' writes waiting, idle and while 20 write.
# usage: bench/backup_bench.sh [PRACTICE_ROWS]   (3000000 rows make a database of about 500 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-3000000}
bin=build/bin
[ -x "$bin/qxadmin" ] || bash scripts/setup.sh >/dev/null
command -v zip >/dev/null && command -v unzip >/dev/null && command -v sqlite3 >/dev/null ||
  apt-get install -y -qq zip unzip sqlite3 >/dev/null
work=$(mktemp -d /tmp/qxadmin-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/qxstation" init "$work/data" --practice "$rows" --groups 12 --min-students 20 >/dev/null
size=$(du -sb "$work/data" | cut -f1)
echo "data directory: $((size / 1048576)) MiB"

. bench/lib.sh
zip_create()  { rm -f "$work/a.zip"; (cd "$work" && zip -6 -r -q a.zip data); }
qx_backup()   { rm -f "$work/b.qxd"; "$bin/qxadmin" backup "$work/data" "$work/b.qxd"; }
zip_extract() { rm -rf "$work/x1"; unzip -q -o "$work/a.zip" -d "$work/x1"; }
qx_restore()  { "$bin/qxadmin" restore "$work/b.qxd" "$work/data" --yes; }

# What no restore that checks can go below: the engine's integrity check of the database alone.
integrity() { sqlite3 "$work/data/qx.db" "PRAGMA mmap_size = 1073741824; PRAGMA integrity_check"; }

tz=$(best zip_create); tb=$(best qx_backup)
ez=$(best zip_extract); er=$(best qx_restore); ei=$(best integrity)
"$bin/qxadmin" check "$work/data" >/dev/null
idle=$("$bin/qxadmin" backup "$work/data" "$work/idle.qxd" | grep -o 'waiting [0-9]* ms' | grep -o '[0-9]*')
"$bin/qxstation" simulate "$work/data" --workstations 20 --seconds 30 --rate 2 > "$work/sim.txt" &
sim=$!
sleep 3
busy=$("$bin/qxadmin" backup "$work/data" "$work/busy.qxd" | sed 's/.*(//')
wait "$sim" || true
printf 'backup:  qxadmin %.2fs  zip -6 %.2fs  ratio %.3f (goal <= 0.50, snapshot included)\n' "$tb" "$tz" "$(echo "$tb / $tz" | bc -l)"
printf 'restore: qxadmin %.2fs  unzip %.2fs   ratio %.3f (goal <= 1.5; every check and the set-aside copy included)\n' "$er" "$ez" "$(echo "$er / $ez" | bc -l)"
printf '         of which the integrity check alone, in the sqlite3 shell: %.2fs, ratio %.3f\n' "$ei" "$(echo "$ei / $ez" | bc -l)"
echo "snapshot, idle database: the longest step kept writers waiting ${idle} ms"
echo "snapshot, 20 workstations writing: ${busy%)}"
echo "workstations: $(cat "$work/sim.txt")"
