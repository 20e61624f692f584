#!/usr/bin/env bash
# Builds the bench preset, runs the in-process benchmarks and, when they are
# there, the whole-pipeline timings, and writes docs/performance.md and its
# plot from that one run. Not part of the test run: it takes a few minutes.
# STAMPEL_BENCH_BUILD_DIR overrides the build directory (build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build="${STAMPEL_BENCH_BUILD_DIR:-build/bench}"
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j2

results="$build/results"
mkdir -p "$results" docs
flags="--benchmark_repetitions=9 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1"
echo "== in-process benchmarks"
# shellcheck disable=SC2086
"$build/bench/stampel_bench" $flags \
  --benchmark_out="$results/inprocess.json" --benchmark_out_format=json

# The whole-pipeline timings: bench/pipeline/pipeline_bench.py, which writes
# its report as Markdown on standard output.
pipeline_script=bench/pipeline/pipeline_bench.py
echo "== whole pipeline: $pipeline_script"
if STAMPEL_BUILD_DIR="$build" python3 "$pipeline_script" >"$results/pipeline.md"; then
  pipeline_args=(--pipeline "$results/pipeline.md" --pipeline-command "$pipeline_script")
else
  status=$?
  pipeline_args=(--pipeline-note "\`$pipeline_script\` failed (exit status $status); no figures.")
fi

# stampel --check's speed and its time to the first number read, beside the
# report (bench/pipeline/check_bench.py).
echo "== stampel --check"
STAMPEL_BUILD_DIR="$build" python3 bench/pipeline/check_bench.py | tee "$results/check.md" || true

# python3 from PATH; the report's plot needs matplotlib there (scripts/setup.sh
# installs Debian's).
python3 bench/report.py --inprocess "$results/inprocess.json" --flags "$flags" \
  "${pipeline_args[@]}" --out docs/performance.md --plot docs/performance.png
echo "wrote docs/performance.md and docs/performance.png"
