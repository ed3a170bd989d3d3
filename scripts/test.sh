#!/usr/bin/env bash
# Builds Zarvik with warnings as errors and runs every test; ZARVIK_GUI=OFF
# leaves the window out, and its packages (Qt). CMAKE_BUILD_PARALLEL_LEVEL, when
# set, bounds the tests run at once as it bounds the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The DAP suite runs under Node.js; the Debian packages when none is there.
command -v npm >/dev/null || bash scripts/install-deps.sh nodejs npm
cmake -S . -B build -G Ninja -DZARVIK_WERROR=ON -DZARVIK_GUI="${ZARVIK_GUI:-ON}"
cmake --build build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
