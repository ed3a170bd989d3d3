#!/usr/bin/env bash
# Rewrites the expected files of the golden tests after an intended change of
# the runner's output: for every tests/golden/NAME.zv, run from that folder
# with the options in NAME.args (when present), NAME.log from --log and
# NAME.json from --json -, and NAME.err (stderr of the --log run) where that
# file exists; `touch NAME.err` first to start checking a case's stderr.
# Uses the runner of ZARVIK_BUILD_DIR (default build/), configured when
# missing and built first. Check the rewritten files with
# `git diff tests/golden` before committing them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZARVIK_BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DZARVIK_WERROR=ON
cmake --build "$build" --target zarvik-cli
cli=$(cd "$build/bin" && pwd)/zarvik-cli
cd tests/golden

# replace FILE: stdin into FILE, which is replaced only once complete.
replace() {
  local tmp
  tmp=$(mktemp "$1.XXXXXX")
  if ! cat >"$tmp" || ! mv "$tmp" "$1"; then
    rm -f "$tmp"
    echo "cannot write $1" >&2
    exit 1
  fi
}

for program in *.zv; do
  name=${program%.zv}
  options=()
  [ -f "$name.args" ] && read -r -a options <"$name.args"
  err=$(mktemp)
  # A program may end with an error or not load: its exit status is the
  # test's to check.
  { "$cli" run "${options[@]}" --log "$program" 2>"$err" </dev/null || true; } | replace "$name.log"
  # The definitions file found is named without its folder, which depends
  # on the build.
  { "$cli" run "${options[@]}" --json - "$program" 2>/dev/null </dev/null || true; } |
    sed 's#^  "definitions": ".*/instructions\.txt",$#  "definitions": "instructions.txt",#' | replace "$name.json"
  if [ -f "$name.err" ]; then replace "$name.err" <"$err"; fi
  rm -f "$err"
  echo "$name"
done
