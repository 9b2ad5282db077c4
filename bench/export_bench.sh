#!/usr/bin/env bash
# Export of the History list, every format, against Python's csv module reading the same rows from
# the same database in the list's own order and writing them as text: time and peak memory, the best
# of three runs each. Other work on the machine slows both sides alike; the ratios are what counts.
# usage: bench/export_bench.sh [PRACTICE_ROWS] [FORMAT...]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
shift || true
formats=${*:-txt html xml xls xlsx}
# QX_BIN: programs copied aside, so that a build in progress cannot replace them during a run.
bin=${QX_BIN:-build/bin}
[ -x "$bin/qxadmin" ] || bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/qx-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/qxstation" init "$work/data" --practice "$rows" --groups 12 >/dev/null

# In the History list's order (groups from the last to the first, students by name, their runs by
# parameters, equal ones as stored), texts ranked as the list sorts them.
cat > "$work/reference.py" <<'PY'
import csv, sqlite3, sys, unicodedata
db = sqlite3.connect(sys.argv[1])
# The list sorts texts as the English locale does: accents and case count only between otherwise equal
# texts, Ł follows L, spaces and punctuation come before digits and letters.
PUNCTUATION = ' _-,;:!?.\'"()[]{}@*/\\&#%`^+<=>|~$'
def collation_key(text):
    base = ''.join(c for c in unicodedata.normalize('NFD', text or '') if not unicodedata.combining(c))
    base = base.casefold().replace('ł', 'l\x7f')
    return ''.join(chr(1 + PUNCTUATION.index(c)) if c in PUNCTUATION else c for c in base), text or ''
def ranks(table, query):
    texts = sorted({t for (t,) in db.execute(query)}, key=collation_key)
    db.execute(f'CREATE TEMP TABLE {table} (text TEXT PRIMARY KEY, rank INTEGER)')
    db.executemany(f'INSERT INTO {table} VALUES (?, ?)', ((t, r) for r, t in enumerate(texts)))
ranks('group_rank', 'SELECT name FROM "group"')
ranks('student_rank', 'SELECT name FROM student')
ranks('parameters_rank', 'SELECT DISTINCT parameters FROM practice')
rows = db.execute('''SELECT "group".name, student.name, practice.date, practice.cpm, practice.count,
                     practice.accuracy, practice.parameters, practice.duration, practice.errors,
                     practice.desc
                     FROM practice LEFT JOIN student ON student.id_student = practice.id_student
                     LEFT JOIN "group" ON "group".id_group = student.id_group
                     LEFT JOIN group_rank g ON g.text = "group".name
                     LEFT JOIN student_rank s ON s.text = student.name
                     LEFT JOIN parameters_rank p ON p.text = practice.parameters
                     ORDER BY g.rank DESC, s.rank, p.rank, practice.id_practice''')
with open(sys.argv[2], 'w', newline='', encoding='utf-8-sig') as f:
    w = csv.writer(f, delimiter='\t', lineterminator='\r\n')
    w.writerow(['group', 'student', 'date', 'CPM', 'length', 'accuracy', 'parameters', 'time',
                'errors', 'description'])
    w.writerows(rows)
PY

# Seconds, processor seconds and peak resident MiB of a command, from the fastest of three runs.
# Processor time says the same as the clock on a quiet machine and much less is lost of it to other
# work on a busy one.
measure() {
  local best= cpu= mem=
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null
    read -r t u s m < "$work/time"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; cpu=$(echo "$u + $s" | bc); mem=$m; fi
  done
  echo "$best $cpu $((mem / 1024))"
}

read -r ref refcpu refmem < <(measure /usr/bin/python3 "$work/reference.py" "$work/data/qx.db" "$work/ref.txt")
printf '%d practice runs (load average %s); reference: python3 csv %.2fs (processor %.2fs), %d MiB, %d MiB written\n' \
  "$rows" "$(cut -d' ' -f1 /proc/loadavg)" "$ref" "$refcpu" "$refmem" "$(($(stat -c %s "$work/ref.txt") / 1048576))"
for ext in $formats; do
  read -r t cpu m < <(measure "$bin/qxadmin" export "$work/data" history "$work/history.$ext")
  case $ext in txt) goal=1.0 ;; html | xml) goal=1.2 ;; xlsx) goal=2.0 ;; *) goal=3.0 ;; esac
  ratio=$(echo "$t / $ref" | bc -l)
  verdict=met
  [ "$(echo "$ratio > $goal" | bc)" = 1 ] && verdict=MISSED
  [ "$m" -ge 300 ] && verdict="$verdict, memory MISSED"
  printf '%-5s %6.2fs  ratio %.2f (goal %.1f: %s; processor time ratio %.2f)  peak %4d MiB (goal < 300)  file %d MiB\n' \
    "$ext" "$t" "$ratio" "$goal" "$verdict" "$(echo "$cpu / $refcpu" | bc -l)" "$m" \
    "$(($(stat -c %s "$work/history.$ext") / 1048576))"
done
