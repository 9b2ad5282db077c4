#!/usr/bin/env bash
# Sets up, creates a demo classroom beside the program if there is none yet, and starts the console.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bin=build/bin
if [ ! -f "$bin/data/qx.db" ]; then
  "$bin/qxstation" init "$bin/data"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display to show the console on. Run it under a virtual display:"
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' bash scripts/run.sh"
  exit 1
fi
exec "$bin/qxmanager"
