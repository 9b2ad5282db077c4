#!/usr/bin/env bash
# The History list at a million practice runs against the sqlite3 shell; see grid_bench.cpp.
# usage: bench/grid_bench.sh [PRACTICE_ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
[ -x build/bin/grid_bench ] || bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/qx-grid-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
build/bin/qxstation init "$work/data" --practice "$rows" --groups 12 >/dev/null
QT_QPA_PLATFORM=offscreen build/bin/grid_bench "$work/data"
