#!/usr/bin/env bash
# Export of the History list at a million practice runs, every format, against Python's csv module
# reading the same rows from the same database and writing them as text: time and peak memory.
# usage: bench/export_bench.sh [PRACTICE_ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
bin=build/bin
[ -x "$bin/qxadmin" ] || bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/qx-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/qxstation" init "$work/data" --practice "$rows" --groups 12 >/dev/null

cat > "$work/reference.py" <<'PY'
import csv, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute('SELECT "group".name, student.name, practice.date, practice.cpm, practice.accuracy, '
                  'practice.count, practice.duration, practice.errors, practice.parameters, practice.desc '
                  'FROM practice LEFT JOIN student ON student.id_student = practice.id_student '
                  'LEFT JOIN "group" ON "group".id_group = student.id_group')
with open(sys.argv[2], 'w', newline='', encoding='utf-8-sig') as f:
    w = csv.writer(f, delimiter='\t', lineterminator='\r\n')
    w.writerow(['group', 'student', 'date', 'CPM', 'length', 'accuracy', 'time', 'errors',
                'parameters', 'description'])
    w.writerows(rows)
PY

# Seconds and peak resident MiB of a command, the best time of three runs.
measure() {
  local best= mem=
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    read -r t m < "$work/time"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; mem=$m; fi
  done
  echo "$best $((mem / 1024))"
}

read -r ref refmem < <(measure /usr/bin/python3 "$work/reference.py" "$work/data/qx.db" "$work/ref.txt")
printf 'reference: python3 csv %.2fs, %d MiB, %d MiB written\n' "$ref" "$refmem" \
  "$(($(stat -c %s "$work/ref.txt") / 1048576))"
for ext in txt html xml xls xlsx; do
  read -r t m < <(measure "$bin/qxadmin" export "$work/data" history "$work/history.$ext")
  case $ext in txt) goal=1.5 ;; xls | xlsx) goal=3 ;; *) goal=- ;; esac
  printf '%-5s %6.2fs  ratio %.2f (goal %s)  peak %4d MiB (goal < 300)  file %d MiB\n' "$ext" "$t" \
    "$(echo "$t / $ref" | bc -l)" "$goal" "$m" "$(($(stat -c %s "$work/history.$ext") / 1048576))"
done
