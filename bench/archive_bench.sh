#!/usr/bin/env bash
# Archive speed against zip and unzip on the same data directory, in the same run.
# usage: bench/archive_bench.sh [PRACTICE_ROWS]   (3000000 rows make a data directory of about 500 MB)
# QXARC=PATH measures another build of qxarc against the same references.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-3000000}
bin=build/bin
[ -x "$bin/qxarc" ] || bash scripts/setup.sh >/dev/null
qxarc=${QXARC:-$bin/qxarc}
command -v zip >/dev/null && command -v unzip >/dev/null || apt-get install -y -qq zip unzip >/dev/null
work=$(mktemp -d /tmp/qxarc-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/qxstation" init "$work/data" --practice "$rows" --groups 12 >/dev/null
size=$(du -sb "$work/data" | cut -f1)
echo "data directory: $((size / 1048576)) MiB"

zip_create()  { rm -f "$work/a.zip"; (cd "$work" && zip -6 -r -q a.zip data); }
qx_create()   { rm -f "$work/a.qxd"; "$qxarc" create "$work/a.qxd" "$work/data"; }
# unzip checks every member's CRC, and so does a restore.
zip_extract() { rm -rf "$work/x1"; unzip -q -o "$work/a.zip" -d "$work/x1"; }
qx_extract()  { rm -rf "$work/x2"; "$qxarc" extract --check-crc "$work/a.qxd" "$work/x2"; }

secs() {
  local s
  s=$(date +%s.%N)
  "$@" >/dev/null
  echo "$(date +%s.%N) - $s" | bc
}
# The reference and qxarc run back to back in each of three rounds, so both meet the same load on a
# shared machine; prints the best round's two times and their ratio.
rounds() {
  local ref ours r line best=
  for _ in 1 2 3; do
    ref=$(secs "$1")
    ours=$(secs "$2")
    r=$(echo "$ours / $ref" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$r < $best" | bc)" = 1 ]; then best=$r; line="$ours $ref $r"; fi
  done
  echo "$line"
}

read -r tq tz rc <<<"$(rounds zip_create qx_create)"
read -r eq ez re <<<"$(rounds zip_extract qx_extract)"
cmp "$work/data/qx.db" "$work/x2/qx.db"
zsize=$(stat -c %s "$work/a.zip"); qsize=$(stat -c %s "$work/a.qxd")
single=$(/usr/bin/python3 -c "
import zlib, os, sys
d = sys.argv[1]
print(sum(min(len(zlib.compress(open(os.path.join(d, f), 'rb').read(), 6)), os.path.getsize(os.path.join(d, f))) for f in os.listdir(d)))" "$work/data")
echo "best of three rounds, each timing the reference and qxarc back to back:"
printf 'create:  qxarc %.2fs  zip -6 %.2fs  ratio %.3f (goal <= 0.42)\n' "$tq" "$tz" "$rc"
printf 'extract: qxarc %.2fs  unzip %.2fs   ratio %.3f (goal <= 0.70; CRCs checked by both)\n' "$eq" "$ez" "$re"
printf 'size:    qxarc %d  zip %d  single-stream zlib %d  qxarc/zlib %.4f (goal <= 1.01)\n' "$qsize" "$zsize" "$single" "$(echo "$qsize / $single" | bc -l)"
