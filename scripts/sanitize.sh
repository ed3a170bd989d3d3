#!/usr/bin/env bash
# Builds Zarvik with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan and runs every test there: any out-of-bounds access, leak, use
# after free or undefined behaviour fails the suite. ZARVIK_JOBS bounds the
# parallel jobs (default: every core); ZARVIK_SANITIZE_GUI=OFF leaves out the
# window and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
gui=${ZARVIK_SANITIZE_GUI:-ON}
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVIK_SANITIZE=ON -DZARVIK_GUI="$gui" \
  -DZARVIK_BENCH=OFF
jobs=${ZARVIK_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
cmake --build build-asan --parallel "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs"
