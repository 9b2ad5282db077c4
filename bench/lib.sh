# Shared by the benchmarks: the best of three runs of a command, in seconds.
best() {
  local t best=
  for _ in 1 2 3; do
    local s=$(date +%s.%N)
    "$@" >/dev/null
    t=$(echo "$(date +%s.%N) - $s" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
