#!/usr/bin/env bash
# The History list at a million practice runs against the engine's own shell; see grid_bench.cpp.
# usage: bench/grid_bench.sh [PRACTICE_ROWS] [ENGINE]
#   ENGINE sqlite (the default: the sqlite3 shell on the file) or postgresql (a private PostgreSQL 15
#   server started for the run; psql's \copy of the same statement)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
engine=${2:-sqlite}
[ -x build/bin/grid_bench ] || bash scripts/setup.sh >/dev/null
work=$(mktemp -d /tmp/qx-grid-bench.XXXXXX)
server=/tmp/qx-grid-bench-pg.$$
trap 'bash tests/pg_cluster.sh stop "$server" 2>/dev/null; rm -rf "$work"' EXIT
if [ "$engine" = postgresql ]; then
  bash tests/pg_cluster.sh start "$server" >/dev/null
  admin=$(cat "$server/conninfo")
  psql "$admin" -qc "CREATE DATABASE qxbench"
  conn="${admin/dbname=postgres/dbname=qxbench}"
  build/bin/qxstation init --engine postgresql --connection "$conn" --practice "$rows" --groups 12 >/dev/null
  psql "$conn" -qc "VACUUM ANALYZE"
  QT_QPA_PLATFORM=offscreen build/bin/grid_bench --server "$conn"
else
  build/bin/qxstation init "$work/data" --practice "$rows" --groups 12 >/dev/null
  QT_QPA_PLATFORM=offscreen build/bin/grid_bench "$work/data"
fi
