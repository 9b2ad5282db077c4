#!/usr/bin/env bash
# Compiles every source of the programs for Windows with MinGW, syntax only: the Windows branches
# of the operating system's calls must compile, and nothing POSIX-only may be left outside them.
# Qt's and the libraries' own headers are this machine's; nothing is linked.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v x86_64-w64-mingw32-g++-posix >/dev/null || apt-get install -y -qq g++-mingw-w64-x86-64-posix >/dev/null
[ -d build ] || { echo "build first: bash scripts/setup.sh"; exit 1; }
libs=$(mktemp -d)
trap 'rm -rf "$libs"' EXIT
for h in zlib.h zconf.h sqlite3.h xlsxwriter.h xlsxwriter; do ln -s "/usr/include/$h" "$libs/$h"; done
for h in libpq-fe.h postgres_ext.h pg_config_ext.h; do ln -s "/usr/include/postgresql/$h" "$libs/$h"; done
qt=$(dirname "$(find /usr/include -maxdepth 3 -type d -name QtCore -path '*qt6*' | head -1)")
flags=(-std=c++20 -fsyntax-only -w -I. -Itools/qxstation -Ibuild -I"$qt" -idirafter "$libs"
       -DQT_NO_KEYWORDS -DQX_VERSION='"0"')
for m in QtCore QtGui QtWidgets QtHelp QtPrintSupport QtConcurrent QtSql QtCharts QtSvg; do flags+=(-I"$qt/$m"); done
failed=0
for f in $(git ls-files '*.cpp' | grep -v '^tests/\|^bench/'); do
  x86_64-w64-mingw32-g++-posix "${flags[@]}" "$f" || { echo "fails for Windows: $f"; failed=1; }
done
[ $failed = 0 ] && echo "every source compiles for Windows"
exit $failed
