#!/usr/bin/env bash
# Checks the C++ sources: the layout of every source against .clang-format,
# and clang-tidy's checks (.clang-tidy) over the sources under src/, in
# parallel (CMAKE_BUILD_PARALLEL_LEVEL jobs when set, else one a core). Any
# finding fails. clang-tidy reads the compile commands of a configured build:
# ZARVIK_BUILD_DIR (default build/, which scripts/test.sh makes); a missing
# one is configured and built first (the window's generated headers are part
# of its sources).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${ZARVIK_BUILD_DIR:-build}

echo "== merge-conflict markers =="
# A merge that left its markers behind must not land, in code or in prose.
if git grep -n -I -E '^(<{7}|>{7})( |$)|^={7}$' -- . ':!*.svg' ':!*.png'; then
  echo "merge-conflict markers found" >&2
  exit 1
fi
echo "none"

echo "== clang-format =="
mapfile -t sources < <(find src tests bench fuzz python -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) 2>/dev/null | sort)
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} files formatted"

echo "== clang-tidy =="
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DZARVIK_WERROR=ON
  cmake --build "$build"
fi
# Headers are reached through the layers' include roots under the build
# (build/layers/FOLDER/FOLDER is src/FOLDER); the compile commands are g++'s,
# whose own warning options clang does not know.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! run-clang-tidy -quiet -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" -p "$build" -header-filter='/(src|layers)/' \
  -extra-arg=-Wno-unknown-warning-option "$PWD/src/" >"$log" 2>&1; then
  sed -e 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -v -E '^(clang-tidy-[0-9]+ |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy)' || true
  echo "clang-tidy found problems" >&2
  exit 1
fi
echo "clang-tidy: no findings"
