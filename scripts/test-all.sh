#!/usr/bin/env bash
# Builds every preset and runs every test suite. Exits non-zero on any failure.
# Ends with how long the whole run took, passed or not.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
trap 'echo "== test-all: $((SECONDS - started)) s in all"' EXIT
scripts/setup.sh

for preset in native sanitize fuzz windows-x86; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2  # each suite passes repeated runs at -j2
done

# The benchmarks are not run here (they take minutes), only kept building.
echo "== bench (build only)"
cmake --preset bench >/dev/null
cmake --build --preset bench
