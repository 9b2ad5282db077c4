#!/usr/bin/env bash
# cmake --install into a folder of its own: every file where desktops and the programs look for it,
# the desktop entry and AppStream data valid, and the installed tools working from there.
# usage: install_layout.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/qx-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/qxmanager bin/qxstation bin/qxadmin bin/qxarc share/qxmanager/qxmanager.qch share/qxmanager/qxmanager_pl.qch \
         share/qxmanager/qxmanager_pl.qm share/qxmanager/scenario.zlb \
         share/applications/com.vornelsoft.qxmanager.desktop share/metainfo/com.vornelsoft.qxmanager.metainfo.xml \
         share/icons/hicolor/scalable/apps/com.vornelsoft.qxmanager.svg share/qxmanager/QX2.conf; do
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
# Installed, what the programs write goes to the user's own data folder, never beside them.
export XDG_DATA_HOME=$prefix/user/data XDG_CONFIG_HOME=$prefix/user/config
"$prefix/bin/qxadmin" backup "$prefix/demo" >/dev/null
ls "$XDG_DATA_HOME"/qxmanager/Backup/qx_*.qxd >/dev/null
# The console starts from there on the demo classroom, in Polish, shows every list and ends by itself.
mkdir -p "$prefix/machine/VornelSoft" "$XDG_CONFIG_HOME/VornelSoft"
printf '[Options]\nLanguage=pl\n' >"$XDG_CONFIG_HOME/VornelSoft/QX2.conf"
printf '[DBOptions]\nLock=1\nDBLocal=0\nDBPath=%s\n' "$prefix/demo" >"$prefix/machine/VornelSoft/QX2.conf"
export XDG_CONFIG_DIRS=$prefix/machine
QX_STARTUP_TIMING=1 timeout 300 xvfb-run -a -s '-screen 0 1280x800x24' "$prefix/bin/qxmanager" 2>"$prefix/console.err" ||
  { cat "$prefix/console.err"; exit 1; }
grep -q '^ready ' "$prefix/console.err" || { cat "$prefix/console.err"; exit 1; }
! grep -q 'no translation' "$prefix/console.err" || { cat "$prefix/console.err"; exit 1; }
[ -z "$(ls "$prefix/bin" | grep -v '^qx\(manager\|station\|admin\|arc\)$')" ] || { ls "$prefix/bin"; exit 1; }
echo "installed layout is complete"
