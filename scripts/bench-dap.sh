#!/usr/bin/env bash
# The adapter's cost of a run: a Release build's `zarvik-cli dap` runs
# examples/bench_vector_loop_long.zv (120 million cycles) from a continue to
# its end without the debug log ("log": false), beside the runner's quiet run
# of the same program. Target: the adapter within 1.5 times the runner (it
# keeps the whole run for stepping back; the runner keeps nothing).
#   bash scripts/bench-dap.sh
# Exit status 0 when the target is met, 1 when not.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench-dap
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVIK_GUI=OFF -DZARVIK_TESTS=OFF \
  -DZARVIK_PYTHON=OFF >/dev/null
cmake --build "$build" --target zarvik-cli >/dev/null
figure=$(node tests/dap/bench.js "$PWD/$build/bin/zarvik-cli" "$PWD/examples/bench_vector_loop_long.zv")
echo "$figure"
ratio=$(node -e 'console.log(JSON.parse(process.argv[1]).ratio)' "$figure")
if node -e 'process.exit(Number(process.argv[1]) <= 1.5 ? 0 : 1)' "$ratio"; then
  echo "adapter run without the log: ${ratio} times the runner's (target 1.5): PASS"
else
  echo "adapter run without the log: ${ratio} times the runner's (target 1.5): FAIL"
  exit 1
fi
