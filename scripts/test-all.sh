#!/usr/bin/env bash
# Builds every preset and runs every test suite. Exits non-zero on any failure.
# Ends with how long each step and the whole run took, passed or not.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
times=()
trap 'printf "== test-all: %s\n" "${times[@]}"; echo "== test-all: $((SECONDS - started)) s in all"' EXIT

# Runs a step and notes how long it took.
step() {
  local name=$1 begun=$SECONDS
  shift
  "$@"
  times+=("$name $((SECONDS - begun)) s")
}

step setup scripts/setup.sh
for preset in native sanitize fuzz windows-x86; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  step "$preset build" cmake --build --preset "$preset"
  step "$preset tests" ctest --preset "$preset" -j2  # each suite passes repeated runs at -j2
done

# The benchmarks are not run here (they take minutes), only kept building.
echo "== bench (build only)"
cmake --preset bench >/dev/null
step "bench build" cmake --build --preset bench
