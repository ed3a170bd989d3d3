#!/usr/bin/env bash
# Builds Zarvik and opens the window on a bundled example; without a display
# it runs the example through the headless runner instead, which prints
# a summary of the run (the JSON state with --json -).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
example=${1:-examples/vector_loop.zv}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/bin/zarvik ]; then
  exec build/bin/zarvik --load "$example"
fi
exec build/bin/zarvik-cli run "$example"
