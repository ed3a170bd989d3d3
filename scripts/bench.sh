#!/usr/bin/env bash
# Performance figures: builds a Release build with the benchmarks in
# build-bench, runs the Google Benchmark cases, counts host instructions per
# simulated cycle of the headless runner under callgrind, measures peak
# resident memory of long runs and the debug log's bytes per line, and prints
# every figure with its target and PASS, FAIL or INFO.
#
#   bash scripts/bench.sh            everything (a few minutes)
#   BENCH_MIN_TIME=0.2 bash scripts/bench.sh   shorter Google Benchmark runs
#   BENCH_SKIP_GBENCH=1 bash scripts/bench.sh  only the callgrind and memory figures
#
# Exit status 0 when every target is met, 1 when any is not (the figures are
# printed either way), 2 when the build or a measuring run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh valgrind time jq

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
  -DZARVIK_BENCH=ON -DZARVIK_GUI=OFF -DZARVIK_TESTS=OFF >/dev/null
cmake --build "$build" --target zarvik-cli zarvik_bench zarvik_log_memory
cli="$root/$build/bin/zarvik-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=(bench_vector_loop stall_chain mixed)
summary=()
failures=0

# figure NAME VALUE UNIT TARGET VERDICT: one line now and one in the summary.
figure() {
  local line
  line=$(printf '%-66s %14s %-10s target %-22s %s' "$1" "$2" "$3" "$4" "$5")
  echo "$line"
  summary+=("$line")
  [ "$5" = FAIL ] && failures=$((failures + 1))
  return 0
}
# verdict VALUE OP LIMIT: PASS or FAIL of VALUE OP LIMIT (OP is <= or <).
verdict() { awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN { ok = (op == "<") ? v < l : v <= l; print ok ? "PASS" : "FAIL" }'; }

# ---------------------------------------------------------------- Google Benchmark
if [ -z "${BENCH_SKIP_GBENCH:-}" ]; then
  echo "== Google Benchmark =="
  "$build/bin/zarvik_bench" --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" \
    --benchmark_out="$work/gbench.json" --benchmark_out_format=json
  echo
  while IFS=$'\t' read -r name label rate; do
    figure "$name ($label) cycles/s" "$(awk -v r="$rate" 'BEGIN { printf "%.2fM", r / 1e6 }')" "" "none" INFO
  done < <(jq -r '.benchmarks[] | select(.cycles_per_second != null) |
                  [.name, .label, .cycles_per_second] | @tsv' "$work/gbench.json")
  load_ms=$(jq -r '.benchmarks[] | select(.name == "BM_LoadSourceAndFill") | .real_time' "$work/gbench.json")
  figure "load 1000-line source + code-view fill" "$(printf '%.2f' "$load_ms")" ms "< 20" \
    "$(verdict "$load_ms" "<" 20)"
  echo
fi

# ---------------------------------------------------------------- callgrind
# Host instructions per simulated cycle: Ir of a run minus Ir of the same
# command with --steps 0 (start-up and load only), over the cycle_count that
# --json gives for the run. The callgrind runs write no JSON: its size differs
# between the two runs.
echo "== callgrind: host instructions (Ir) per simulated cycle =="
callgrind() {  # OUT ARGS...: total Ir of one runner command into OUT.ir
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$cli" run "$@" >/dev/null 2>"$out.err" ||
    { echo "callgrind run failed: $*" >&2; cat "$out.err" >&2; return 1; }
  awk '/^totals:/ { print $2 }' "$out.cg" >"$out.ir"
}
pids=()
for p in "${programs[@]}"; do
  src="examples/$p.zv"
  "$cli" run --json "$work/$p.json" "$src" >/dev/null 2>&1
  callgrind "$work/$p.nolog.run" "$src" & pids+=($!)
  callgrind "$work/$p.nolog.base" --steps 0 "$src" & pids+=($!)
  callgrind "$work/$p.log.run" --log "$src" & pids+=($!)
  callgrind "$work/$p.log.base" --log --steps 0 "$src" & pids+=($!)
done
# A second run of the vector loop shows that the figure repeats.
callgrind "$work/repeat.nolog.run" examples/bench_vector_loop.zv & pids+=($!)
# The profile: only the run command itself is collected.
valgrind --tool=callgrind --callgrind-out-file="$work/profile.cg" --toggle-collect='zarvik::TSession::Run(*' \
  "$cli" run examples/bench_vector_loop.zv >/dev/null 2>"$work/profile.err" & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || exit 2; done

per_cycle() {  # RUN.ir BASE.ir JSON
  awk -v r="$(cat "$1")" -v b="$(cat "$2")" -v c="$(jq .cycle_count "$3")" 'BEGIN { printf "%.1f", (r - b) / c }'
}
for mode in nolog log; do
  for p in "${programs[@]}"; do
    value=$(per_cycle "$work/$p.$mode.run.ir" "$work/$p.$mode.base.ir" "$work/$p.json")
    cycles=$(jq .cycle_count "$work/$p.json")
    if [ "$mode" = nolog ]; then what="zarvik-cli run, no --log"; limit=150; else what="zarvik-cli run --log >/dev/null"; limit=600; fi
    if [ "$p" = bench_vector_loop ]; then
      figure "$p: $what ($cycles cycles)" "$value" Ir/cycle "<= $limit" "$(verdict "$value" "<=" "$limit")"
    else
      figure "$p: $what ($cycles cycles)" "$value" Ir/cycle "none" INFO
    fi
  done
done
first=$(per_cycle "$work/bench_vector_loop.nolog.run.ir" "$work/bench_vector_loop.nolog.base.ir" "$work/bench_vector_loop.json")
again=$(per_cycle "$work/repeat.nolog.run.ir" "$work/bench_vector_loop.nolog.base.ir" "$work/bench_vector_loop.json")
figure "bench_vector_loop: no --log, second run" "$again" Ir/cycle "= $first" \
  "$([ "$first" = "$again" ] && echo PASS || echo FAIL)"

echo
echo "== where the time goes: bench_vector_loop, no --log, inside TSession::Run =="
echo "(self Ir per simulated cycle, by function and by the source file of its inlined code)"
cycles=$(jq .cycle_count "$work/bench_vector_loop.json")
callgrind_annotate --auto=no --inclusive=no --threshold=100 "$work/profile.cg" 2>/dev/null |
  awk -v q="'" '
    /^ *[0-9,]+ +\(/ && !/PROGRAM TOTALS/ {
      ir = $1; gsub(",", "", ir)
      name = $0; sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", name)
      sub(/ \[[^]]*\]$/, "", name)  # object file
      file = name; sub(/:.*$/, "", file); sub(/^.*\//, "", file)
      sub(/^[^:]*:/, "", name)
      sub(/\(.*$/, "", name)         # parameters
      i = index(name, q); if (i > 0) name = substr(name, 1, i - 1)  # recursion level
      # Inlined code is counted under the file it came from: that shows what
      # a function spends in the helpers of another header.
      total[name " (" file ")"] += ir
    }
    END { for (name in total) print total[name], name }' |
  sort -k1,1nr >"$work/profile.txt"
awk -v cycles="$cycles" '{ all += $1 } END { printf "%10.1f %7s  %s\n", all / cycles, "100%", "(all of the run)" }' "$work/profile.txt"
head -20 "$work/profile.txt" | awk -v cycles="$cycles" -v all="$(awk '{ s += $1 } END { print s }' "$work/profile.txt")" \
  '{ ir = $1; $1 = ""; printf "%10.1f %6.1f%%  %s\n", ir / cycles, 100 * ir / all, substr($0, 2) }'
echo

# ---------------------------------------------------------------- memory
echo "== peak resident memory of zarvik-cli runs without --log =="
# Three steps of the long vector loop are four cycles (the delay slot runs in
# its branch's step).
peak_kib() {  # JSON ARGS...: Maximum resident set size in KiB
  local json=$1
  shift
  /usr/bin/time -v "$cli" run --json "$json" "$@" examples/bench_vector_loop_long.zv 2>"$json.time" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$json.time"
}
base_kib=$(peak_kib "$work/mem0.json" --steps 0)
figure "peak RSS, program loaded, no step" "$base_kib" KiB "none" INFO
min_kib=""
max_kib=0
for steps in 750000 2500000 7500000; do
  kib=$(peak_kib "$work/mem$steps.json" --max-steps "$steps")
  cycles=$(jq .cycle_count "$work/mem$steps.json")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$work/mem$steps.json.time")
  figure "peak RSS, --max-steps $steps ($cycles cycles)" "$kib" KiB "flat" INFO
  if [ -z "$min_kib" ] || [ "$kib" -lt "$min_kib" ]; then min_kib=$kib; fi
  if [ "$kib" -gt "$max_kib" ]; then max_kib=$kib; fi
done
figure "headless speed of the last run (wall clock, start-up included)" \
  "$(awk -v c="$cycles" -v s="$seconds" 'BEGIN { printf "%.2fM", (s > 0) ? c / s / 1e6 : 0 }')" cycles/s "none" INFO
spread=$((max_kib - min_kib))
figure "peak RSS spread over 1M..10M cycles" "$spread" KiB "<= 1024 (flat)" "$(verdict "$spread" "<=" 1024)"
echo

# ---------------------------------------------------------------- log store
echo "== debug log store after a million cycles (session, TLogStore) =="
"$build/bin/zarvik_log_memory" 1000000 >"$work/logmem.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$work/logmem.txt"; }
figure "log lines after $(value cycles) cycles" "$(value log_lines)" lines "none" INFO
figure "log store bytes (MemoryBytes)" "$(value log_memory_bytes)" bytes "none" INFO
figure "text pool: texts / bytes" "$(value pool_texts) / $(value pool_memory_bytes)" "" "none" INFO
bpl=$(value bytes_per_line)
figure "log store bytes per line (MemoryBytes / Count)" "$bpl" bytes "<= 16" "$(verdict "$bpl" "<=" 16)"
figure "  with the text pool" "$(value bytes_per_line_with_pool)" bytes "none" INFO
echo

echo "== summary =="
printf '%s\n' "${summary[@]}"
echo "window benchmark and window start-up time: measured separately (not in this script)"
if [ "$failures" -gt 0 ]; then
  echo "$failures target(s) not met"
  exit 1
fi
echo "every target met"
