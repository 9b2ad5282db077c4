#!/usr/bin/env bash
# Archive speed against zip and unzip on the same data directory, in the same run.
# usage: bench/archive_bench.sh [PRACTICE_ROWS]   (3000000 rows make a data directory of about 500 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-3000000}
bin=build/bin
[ -x "$bin/qxarc" ] || bash scripts/setup.sh >/dev/null
command -v zip >/dev/null && command -v unzip >/dev/null || apt-get install -y -qq zip unzip >/dev/null
work=$(mktemp -d /tmp/qxarc-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/qxstation" init "$work/data" --practice "$rows" --groups 12 >/dev/null
size=$(du -sb "$work/data" | cut -f1)
echo "data directory: $((size / 1048576)) MiB"

. bench/lib.sh
zip_create()  { rm -f "$work/a.zip"; (cd "$work" && zip -6 -r -q a.zip data); }
qx_create()   { rm -f "$work/a.qxd"; "$bin/qxarc" create "$work/a.qxd" "$work/data"; }
zip_extract() { rm -rf "$work/x1"; unzip -q -o "$work/a.zip" -d "$work/x1"; }
qx_extract()  { rm -rf "$work/x2"; "$bin/qxarc" extract "$work/a.qxd" "$work/x2"; }

tz=$(best zip_create); tq=$(best qx_create)
ez=$(best zip_extract); eq=$(best qx_extract)
cmp "$work/data/qx.db" "$work/x2/qx.db"
zsize=$(stat -c %s "$work/a.zip"); qsize=$(stat -c %s "$work/a.qxd")
single=$(/usr/bin/python3 -c "
import zlib, os, sys
d = sys.argv[1]
print(sum(min(len(zlib.compress(open(os.path.join(d, f), 'rb').read(), 6)), os.path.getsize(os.path.join(d, f))) for f in os.listdir(d)))" "$work/data")
printf 'create:  qxarc %.2fs  zip -6 %.2fs  ratio %.3f (goal <= 0.45)\n' "$tq" "$tz" "$(echo "$tq / $tz" | bc -l)"
printf 'extract: qxarc %.2fs  unzip %.2fs   ratio %.3f (goal <= 0.70)\n' "$eq" "$ez" "$(echo "$eq / $ez" | bc -l)"
printf 'size:    qxarc %d  zip %d  single-stream zlib %d  qxarc/zlib %.4f (goal <= 1.01)\n' "$qsize" "$zsize" "$single" "$(echo "$qsize / $single" | bc -l)"
