#!/usr/bin/env bash
# Installs what the console needs on Debian 12 and builds it into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libsqlite3-dev zlib1g-dev libdeflate-dev sqlite3
          clang clang-format libclang-rt-14-dev zip unzip bc
          tango-icon-theme xvfb xauth x11-utils python3-xlrd libxlsxwriter-dev python3-openpyxl
          python3-html5lib libreoffice-calc-nogui poppler-utils
          qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libqt6help6 libqt6sql6-sqlite
          librsvg2-bin dpkg-dev desktop-file-utils appstream file
          libpq-dev postgresql-15
          qt6-charts-dev libqt6opengl6-dev qt6-svg-dev locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# Some suites run once more under a Polish and an American locale.
wanted=()
for l in pl_PL.UTF-8 en_US.UTF-8; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || wanted+=("$l")
done
if [ ${#wanted[@]} -gt 0 ]; then
  for l in "${wanted[@]}"; do
    sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
  done
  locale-gen >/dev/null
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
