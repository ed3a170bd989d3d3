#!/usr/bin/env bash
# Builds Zarvik with warnings as errors and runs every test; ZARVIK_GUI=OFF
# leaves the window out, and its packages (Qt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DZARVIK_WERROR=ON -DZARVIK_GUI="${ZARVIK_GUI:-ON}"
cmake --build build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$(nproc)"
