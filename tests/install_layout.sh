#!/usr/bin/env bash
# cmake --install into a folder of its own: every file where desktops and the programs look for it,
# the desktop entry and AppStream data valid, and the installed tools working from there.
# usage: install_layout.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/qx-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/qxmanager bin/qxstation bin/qxadmin bin/qxarc share/qxmanager/qxmanager.qch share/qxmanager/scenario.zlb \
         share/applications/com.vornelsoft.qxmanager.desktop share/metainfo/com.vornelsoft.qxmanager.metainfo.xml \
         share/icons/hicolor/scalable/apps/com.vornelsoft.qxmanager.svg; do
  [ -s "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/com.vornelsoft.qxmanager.png
  [ "$(file -b "$png" | grep -o "$size x $size")" = "$size x $size" ] || { echo "bad icon: $png"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/com.vornelsoft.qxmanager.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/com.vornelsoft.qxmanager.metainfo.xml" >/dev/null
# The installed tools run from their folder, and the course file is read from the shared folder.
"$prefix/bin/qxstation" init "$prefix/demo" >/dev/null
QT_QPA_PLATFORM=offscreen "$prefix/bin/qxadmin" export "$prefix/demo" groups "$prefix/groups.xls" >/dev/null
[ -s "$prefix/groups.xls" ]
"$prefix/bin/qxarc" verify "$prefix/share/qxmanager/scenario.zlb" >/dev/null
echo "installed layout is complete"
