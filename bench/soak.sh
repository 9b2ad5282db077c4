#!/usr/bin/env bash
# Soak: many workstations of the active group writing for a long time while the console's data module
# re-reads every list and removes the students of another group. Not part of the tests.
# usage: bench/soak.sh [WORKSTATIONS] [SECONDS] [RATE] [ENGINE]
#   (default 30 workstations, 600 s, 0.5 runs a second, sqlite; ENGINE postgresql runs against a
#   private PostgreSQL 15 server started for the run, with fsync on and room for every workstation)
# Prints commits, writes that gave up and were tried again, lost records, the mean and longest
# commit, and console errors.
# Goal: 0 records lost, 0 committed rows missing, 0 console errors.
set -euo pipefail
cd "$(dirname "$0")/.."
stations=${1:-30}
seconds=${2:-600}
rate=${3:-0.5}
engine=${4:-sqlite}
[ -x build/testbin/tst_sessions ] || bash scripts/setup.sh >/dev/null
runtime=$(mktemp -d /tmp/qx-soak.XXXXXX)
server=/tmp/qx-soak-pg.$$
trap 'bash tests/pg_cluster.sh stop "$server" 2>/dev/null; rm -rf "$runtime"' EXIT
if [ "$engine" = postgresql ]; then
  # Each workstation is a connection; the console and the tools take a few more.
  bash tests/pg_cluster.sh start "$server" $((stations > 150 ? stations + 50 : 200)) durable >/dev/null
  export QX_TEST_ENGINE=postgresql QX_TEST_PG="$server/conninfo"
fi
# The test makes its own data directory with enough students in the active group; Qt Test's limit
# of 300 s per test function is lifted for the run.
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" LC_ALL=C QXSTATION="$PWD/build/bin/qxstation" \
  QX_SIM_WORKSTATIONS="$stations" QX_SIM_SECONDS="$seconds" QX_SIM_RATE="$rate" \
  QTEST_FUNCTION_TIMEOUT=$(((seconds + 300) * 1000)) \
  build/testbin/tst_sessions workstationsAndConsoleTogether 2>&1 |
  grep -E 'QINFO|FAIL|Totals|console error|qxstation:' | sed 's/^QINFO *: *[^ ]* //'
