#!/usr/bin/env bash
# A class list of STUDENTS students (default 1,000) imported into a group, against the sqlite3 shell
# running the same rows as plain INSERT statements in one transaction on a copy of the same database:
# the import as the console does it (import_bench), and the whole qxadmin import program, whose
# start loads the console's libraries. Each run starts from a fresh copy.
# usage: bench/import_bench.sh [STUDENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
status=0
students=${1:-1000}
bin=build/bin
[ -x "$bin/qxadmin" ] && [ -x build/bin/import_bench ] || bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/qx-import-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/qxstation" init "$work/base" --groups 2 --practice 1000 --sessions 0 >/dev/null

# Polish names, every one different, as a spreadsheet writes them: a header and semicolons.
first=(Anna Łucja Zofia Małgorzata Ewa Piotr Paweł Jan Tomasz Krzysztof)
last=(Nowak Kowalska Wiśniewski Wójcik Kamińska Lewandowski Zieliński Szymańska Woźniak Dąbrowski)
{
  echo "Imię;Nazwisko;Płeć"
  for ((i = 0; i < students; i++)); do
    sex=M; ((i % 2)) && sex=K
    echo "${first[i % 10]};${last[(i / 10) % 10]}-$i;$sex"
  done
} > "$work/list.csv"
{
  echo "BEGIN;"
  for ((i = 0; i < students; i++)); do
    sex=M; ((i % 2)) && sex=F
    echo "INSERT INTO student (ID_GROUP, NAME, COURSE, SEX) VALUES (1, '${first[i % 10]} ${last[(i / 10) % 10]}-$i', -1, '$sex');"
  done
  echo "COMMIT;"
} > "$work/inserts.sql"

fresh() { rm -rf "$work/run"; cp -r "$work/base" "$work/run"; }
reference() { fresh; sqlite3 "$work/run/qx.db" < "$work/inserts.sql"; }
ours() { fresh; "$bin/qxadmin" import "$work/run" 1 "$work/list.csv"; }
copy() { fresh; }

build/bin/import_bench "$work/base" "$work/list.csv" "$work/inserts.sql" "$students" || status=$?
base=$(best copy)
ref=$(best reference)
mine=$(best ours)
# The same rows went in.
[ "$(sqlite3 "$work/run/qx.db" "SELECT count(*) FROM student WHERE id_group = 1 AND course = -1 AND name LIKE '%-%'")" = "$students" ]
ref=$(echo "$ref - $base" | bc)
mine=$(echo "$mine - $base" | bc)
printf 'whole programs: sqlite3 shell %.3fs, qxadmin import %.3fs, ratio %.2f\n' "$ref" "$mine" \
  "$(echo "$mine / $ref" | bc -l)"
exit $status
