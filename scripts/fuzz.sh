#!/usr/bin/env bash
# Runs one libFuzzer target for a given time:
#   bash scripts/fuzz.sh TARGET SECONDS [LIBFUZZER OPTIONS...]
# TARGET is defs (definitions reader), source (source loader and operand
# decoder, and the source writer's round trip), run (definitions and source
# loaded, then stepped), memory (memory-image reader and writer), expression
# (the expression language and watch targets), dap (the adapter's message
# reader) or lsp (the language server's message reader and its answers). Builds
# build-fuzz with clang-14 when needed. The corpus grows in
# build-fuzz/corpus-TARGET (seeded from the bundled files, the examples and
# fuzz/seeds), crashes land in build-fuzz/artifacts-TARGET. FUZZ_WORKERS=N
# runs N processes in fork mode (default 1). Prints the executions done.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 defs|source|run|memory|expression|dap|lsp SECONDS [LIBFUZZER OPTIONS...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
case "$target" in defs | source | run | memory | expression | dap | lsp) ;; *) usage ;; esac
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
workers=${FUZZ_WORKERS:-1}

bash scripts/install-deps.sh clang-14 libclang-rt-14-dev llvm-14
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZARVIK_FUZZ=ON -DZARVIK_GUI=OFF -DZARVIK_TESTS=OFF -DZARVIK_BENCH=OFF
fi
cmake --build "$build" --target "fuzz_$target" --parallel "${ZARVIK_JOBS:-$(nproc)}"

corpus=$build/corpus-$target
artifacts=$build/artifacts-$target
mkdir -p "$corpus" "$artifacts"
seed() { cp -n "$@" "$corpus/" 2>/dev/null || true; }
case "$target" in
  defs) seed data/instructions.txt fuzz/seeds/defs/* ;;
  memory) seed examples/*.mem fuzz/seeds/memory/* ;;
  source) seed examples/*.zv fuzz/seeds/source/* ;;
  expression) seed fuzz/seeds/expression/* ;;
  dap) seed fuzz/seeds/dap/* ;;
  lsp) seed fuzz/seeds/lsp/* ;;
  run)
    seed examples/*.zv fuzz/seeds/run/*
    # The bundled definitions written out, then each example as the source.
    for example in examples/*.zv; do
      out=$corpus/bundled-$(basename "$example" .zv).txt
      [ -e "$out" ] || { cat data/instructions.txt; printf '\n%%%%\n'; cat "$example"; } >"$out"
    done
    ;;
esac

# Crashes, timeouts, leaks and out-of-memory inputs; slow units are only reported.
findings() { find "$artifacts" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l; }
before=$(findings)
log=$build/fuzz-$target.log
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
options=(-max_total_time="$seconds" -timeout=10 -dict=fuzz/zarvik.dict -print_final_stats=1
  -artifact_prefix="$artifacts/")
if [ "$workers" -gt 1 ]; then options+=(-fork="$workers"); fi
status=0
"$build/bin/fuzz_$target" "${options[@]}" "$@" "$corpus" >"$log" 2>&1 || status=$?

# A single process prints its total; fork mode prints running totals "#N:".
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ -z "$executions" ]; then
  executions=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
fi
found=$(($(findings) - before))
echo "fuzz $target: ${executions:-0} executions in ${seconds} s, corpus $(find "$corpus" -type f | wc -l) inputs," \
  "$found new crash, timeout, leak or oom inputs in $artifacts (log $log)"
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  exit "$status"
fi
