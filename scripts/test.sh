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
cp tests/fuzz/corpus/* "$work/"
if build-fuzz/bin/fuzz_archive -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536 "$work" \
     > "$work/fuzz.log" 2>&1; then
  echo "archive fuzzer, 60 s: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/fuzz.log" || tail -n 1 "$work/fuzz.log")"
else
  tail -n 40 "$work/fuzz.log"
  echo "the archive fuzzer found a problem"
  exit 1
fi
mkdir "$work/schema"
cp tests/fuzz/schema-corpus/* "$work/schema/"
if build-fuzz/bin/fuzz_schema -max_total_time=30 -timeout=10 -rss_limit_mb=2048 "$work/schema" \
     > "$work/schema.log" 2>&1; then
  echo "schema fuzzer, 30 s: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/schema.log" || tail -n 1 "$work/schema.log")"
else
  tail -n 40 "$work/schema.log"
  echo "the schema fuzzer found a problem"
  exit 1
fi

cd build
ctest --no-tests=error --output-on-failure --timeout 600 -j "$(nproc)"
