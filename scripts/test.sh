#!/usr/bin/env bash
# Sets up and builds, runs the archive fuzzer for a minute and the schema fuzzer for half of one, then
# every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Every C++ file follows .clang-format.
if ! git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; then
  echo "these files do not follow .clang-format: run clang-format -i on them"
  exit 1
fi

# The fuzzers are built with clang and its sanitizers in a tree of their own.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fuzz NAME SECONDS SEEDS [OPTION...]: runs build-fuzz/bin/fuzz_NAME on a copy of its seed folder.
fuzz() {
  local name=$1 seconds=$2 seeds=$3
  shift 3
  mkdir "$work/$name"
  cp "$seeds"/* "$work/$name/"
  if build-fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$@" "$work/$name" \
       > "$work/$name.log" 2>&1; then
    echo "$name fuzzer, $seconds s: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" || tail -n 1 "$work/$name.log")"
  else
    tail -n 40 "$work/$name.log"
    echo "the $name fuzzer found a problem"
    exit 1
  fi
}
fuzz archive 60 tests/fuzz/corpus -malloc_limit_mb=1024 -max_len=65536
fuzz schema 30 tests/fuzz/schema-corpus

cd build
ctest --no-tests=error --output-on-failure --timeout 600 -j "$(nproc)"
