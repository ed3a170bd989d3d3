#!/usr/bin/env bash
# Builds the threaded tests (tests/threaded: the one-command-at-a-time gate, a
# session read from other threads while it runs) and the libraries they use
# with ThreadSanitizer into build-tsan, and runs them: a data race or a lock
# taken in a bad order fails. Only that target is built, so it stays cheap.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVIK_TSAN=ON -DZARVIK_GUI=OFF \
  -DZARVIK_PYTHON=OFF -DZARVIK_BENCH=OFF
cmake --build build-tsan --target zarvik_threaded_tests --parallel "${ZARVIK_JOBS:-$(nproc)}"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
build-tsan/bin/zarvik_threaded_tests
