#!/usr/bin/env bash
# The caption the window system shows, read from a real X server: exactly "Tastrel Pro Server - <group>",
# with nothing appended. Usage: window_title.sh QXMANAGER QXSTATION
set -euo pipefail
qxmanager=$1
qxstation=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$qxstation" init "$work/data" --practice 100 >/dev/null
mkdir -p "$work/machine/VornelSoft" "$work/user" "$work/runtime"
chmod 700 "$work/runtime"
printf '[DBOptions]\nLock=1\nDBLocal=0\nDBPath=%s\n' "$work/data" >"$work/machine/VornelSoft/QX2.conf"
group=$(sqlite3 "$work/data/qx.db" "SELECT NAME FROM \"group\" WHERE ID_GROUP = (SELECT CAST(value AS INTEGER) FROM config WHERE param = 'id_group')")
expected="Tastrel Pro Server - $group"

export XDG_CONFIG_DIRS=$work/machine XDG_CONFIG_HOME=$work/user XDG_RUNTIME_DIR=$work/runtime
unset QT_QPA_PLATFORM
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
  "$1" 2>/dev/null &
  pid=$!
  id=
  for _ in $(seq 300); do
    id=$(xwininfo -root -tree 2>/dev/null | awk "/\"Tastrel/ {print \$1; exit}")
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no console window appeared"; kill $pid; exit 1; }
  xprop -id "$id" _NET_WM_NAME WM_NAME
  kill $pid
' _ "$qxmanager" >"$work/props"
cat "$work/props"
for prop in _NET_WM_NAME WM_NAME; do
  shown=$(sed -n "s/^$prop([A-Z0-9_]*) = \"\\(.*\\)\"\$/\\1/p" "$work/props")
  if [ "$shown" != "$expected" ]; then
    echo "$prop: expected \"$expected\", the window system shows \"$shown\""
    exit 1
  fi
done
echo "1 passed, 0 failed"
