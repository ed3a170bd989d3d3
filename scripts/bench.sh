#!/usr/bin/env bash
# Performance figures: builds a Release build with the benchmarks in
# build-bench, runs the Google Benchmark cases, counts host instructions per
# simulated cycle of the headless runner under callgrind, measures peak
# resident memory of long runs and the debug log's bytes per line, measures
# the window under the offscreen platform (run speed beside headless runs,
# event-loop gaps, load, start-up, log memory), and prints every figure with
# its target and PASS, FAIL or INFO. It also counts the session's run cost
# under callgrind (quiet, with the whole run's history, with the window's log
# store), times the adapter's run without the log against the runner's, and
# measures the Python sweeps (scaling against a CPU-bound control in the
# same run, the default profile's cost).
#
#   bash scripts/bench.sh            everything (a few minutes)
#   BENCH_MIN_TIME=0.2 bash scripts/bench.sh   shorter Google Benchmark runs
#   BENCH_SKIP_GBENCH=1 bash scripts/bench.sh  no Google Benchmark figures
#   BENCH_SKIP_WINDOW=1 bash scripts/bench.sh  no window figures (no Qt build)
#   BENCH_SKIP_SWEEP=1 bash scripts/bench.sh   no sweep figures (no Python module)
#
# A full run (nothing skipped, the default benchmark time) rewrites the latest figures in
# doc/performance.md; BENCH_DOC=FILE writes them into FILE instead, after any
# run (FILE holds the same two marker lines).
#
# Exit status 0 when every target is met, 1 when any is not (the figures are
# printed either way), 2 when the build or a measuring run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh valgrind time jq

build=build-bench
if [ -z "${BENCH_SKIP_WINDOW:-}" ]; then gui=ON; else gui=OFF; fi
if [ -z "${BENCH_SKIP_SWEEP:-}" ]; then python=ON; else python=OFF; fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
  -DZARVIK_BENCH=ON -DZARVIK_GUI=$gui -DZARVIK_TESTS=OFF -DZARVIK_PYTHON=$python >/dev/null
targets=(zarvik-cli zarvik_bench zarvik_log_memory zarvik_run_cost)
[ "$gui" = ON ] && targets+=(zarvik zarvik_window_bench)
[ "$python" = ON ] && targets+=(zarvik_python)
cmake --build "$build" --target "${targets[@]}"
cli="$root/$build/bin/zarvik-cli"
# The interpreter the build found (the one with the module's packages).
py=$(awk -F= '/^_?Python3_EXECUTABLE[:=]/ { print $NF; exit }' "$build/CMakeCache.txt")
[ -x "${py:-}" ] || py=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=(bench_vector_loop stall_chain mixed)
summary=()
doc_rows=()
failures=0

# figure NAME VALUE UNIT TARGET VERDICT: one line now and one in the summary.
figure() {
  local line
  line=$(printf '%-66s %14s %-10s target %-22s %s' "$1" "$2" "$3" "$4" "$5")
  echo "$line"
  summary+=("$line")
  doc_rows+=("| $1 | $2${3:+ $3} | $4 | $5 |")
  [ "$5" = FAIL ] && failures=$((failures + 1))
  return 0
}
# verdict VALUE OP LIMIT: PASS or FAIL of VALUE OP LIMIT (OP is <, <= or >=).
verdict() {
  awk -v v="$1" -v op="$2" -v l="$3" \
    'BEGIN { ok = (op == "<") ? v < l : (op == ">=") ? v >= l : v <= l; print ok ? "PASS" : "FAIL" }'
}
# median: the median of the numbers on stdin, one a line.
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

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
  # The whole run's history on the long loop: 7.5M steps are 10M cycles.
  field() { jq -r --arg n "$1" --arg f "$2" '.benchmarks[] | select(.name == $n) | .[$f]' "$work/gbench.json"; }
  without=$(field "ForwardRun/history:0/steps:7500000/iterations:3" steps_per_second)
  with=$(field "ForwardRun/history:1/steps:7500000/iterations:3" steps_per_second)
  ratio=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')
  figure "forward run with the whole-run history / without (10M cycles)" "$ratio" "" ">= 0.5" \
    "$(verdict "$ratio" ">=" 0.5)"
  for steps in 7500000 75000000; do
    mib=$(field "ForwardRun/history:1/steps:$steps/iterations:3" history_MiB)
    figure "history memory after $((steps / 3 * 4 / 1000000))M cycles" "$(printf '%.1f' "$mib")" MiB "<= 256" \
      "$(verdict "$mib" "<=" 256)"
  done
  reverse_ms=$(field "ReverseContinue/iterations:3" real_time)
  figure "reverse-continue across a 10M-cycle run" "$(printf '%.1f' "$reverse_ms")" ms "< 1000" \
    "$(verdict "$reverse_ms" "<" 1000)"
  held_ms=$(field "StepBackCountingHeldUp/iterations:3" real_time)
  figure "step back with Held up counted again, after a 10M-cycle run" "$(printf '%.1f' "$held_ms")" ms "< 50" \
    "$(verdict "$held_ms" "<" 50)"
  echo
fi

# ---------------------------------------------------------------- callgrind
# Host instructions per simulated cycle: Ir of a run minus Ir of the same
# command with --steps 0 (start-up and load only), over the cycle_count that
# --json gives for the run. Both are --quiet: the summary lists the changed
# registers, a cost of the run's end that would count as cycles in a short
# program. The callgrind runs write no JSON: its size differs
# between the two runs.
echo "== callgrind: host instructions (Ir) per simulated cycle =="
callgrind() {  # OUT ARGS...: total Ir of one runner command into OUT.ir
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$cli" run --quiet "$@" >/dev/null 2>"$out.err" ||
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
    if [ "$mode" = nolog ]; then what="zarvik-cli run, no --log"; else what="zarvik-cli run --log >/dev/null"; fi
    # The targets: the vector loop quiet and with --log, the stall chain quiet.
    case "$p.$mode" in
      bench_vector_loop.nolog) limit=75 ;;
      bench_vector_loop.log) limit=250 ;;
      stall_chain.nolog) limit=45 ;;
      *) limit="" ;;
    esac
    if [ -n "$limit" ]; then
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


# The session's run command on the long loop (zarvik_run_cost): Ir of 300000
# steps minus Ir of 150000, over the difference of their cycles.
echo
echo "== callgrind: a session's run command, Ir per simulated cycle =="
run_cost() {  # MODE: Ir per cycle of the session's run in MODE
  local mode=$1 steps ir cycles
  for steps in 300000 150000; do
    valgrind --tool=callgrind --callgrind-out-file="$work/cost.$mode.$steps.cg" \
      "$build/bin/zarvik_run_cost" "$mode" "$steps" >"$work/cost.$mode.$steps.out" 2>"$work/cost.$mode.$steps.err" ||
      { echo "zarvik_run_cost $mode $steps failed" >&2; cat "$work/cost.$mode.$steps.err" >&2; return 1; }
  done
  awk -v a="$(awk '/^totals:/ { print $2 }' "$work/cost.$mode.300000.cg")" \
    -v b="$(awk '/^totals:/ { print $2 }' "$work/cost.$mode.150000.cg")" \
    -v ca="$(awk '$1 == "cycles" { print $2 }' "$work/cost.$mode.300000.out")" \
    -v cb="$(awk '$1 == "cycles" { print $2 }' "$work/cost.$mode.150000.out")" \
    'BEGIN { printf "%.1f", (a - b) / (ca - cb) }' >"$work/cost.$mode"
}
pids=()
for mode in quiet history store; do run_cost "$mode" & pids+=($!); done
for pid in "${pids[@]}"; do wait "$pid" || exit 2; done
quiet=$(cat "$work/cost.quiet")
history=$(cat "$work/cost.history")
store=$(cat "$work/cost.store")
figure "session run, no log (as zarvik-cli)" "$quiet" Ir/cycle "none" INFO
figure "session run with the whole run's history" "$history" Ir/cycle "none" INFO
growth=$(awk -v h="$history" -v q="$quiet" 'BEGIN { printf "%+.1f", 100 * (h - q) / q }')
figure "  forward run with the whole-run history, over one without" "$growth" % "<= +5" \
  "$(verdict "$growth" "<=" 5)"
figure "session run with the window's log store (TLogStore)" "$store" Ir/cycle "<= 250" \
  "$(verdict "$store" "<=" 250)"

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
      # Template arguments such as <(zarvik::(anonymous namespace)::TFormula)3, true>
      # keep their values only, so that the parameters can be cut at "(".
      gsub(/\(anonymous namespace\)::/, "", name)
      gsub(/\(zarvik::[A-Za-z]+\)/, "", name)
      sub(/^int /, "", name)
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

# One step held 50,000,000 cycles by its issue counter (a definitions file
# that gives DIVQ that throughput): with --profile the runner counts the
# cycles as they pass, so its peak stays that of the run without it.
awk '/^DIVQ$/ { divq = 1 } divq && $0 == "7" { $0 = "50000000"; divq = 0 } { print }' \
  data/instructions.txt >"$work/held.txt"
printf 'NOP DIVQ Q, VF00w, VF00w\nNOP DIVQ Q, VF00w, VF00w\nNOP[E] NOP\n' >"$work/held.zv"
held_kib() {  # ARGS...: Maximum resident set size in KiB of a run of held.zv
  /usr/bin/time -v "$cli" run --defs "$work/held.txt" "$@" "$work/held.zv" 2>"$work/held.time" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/held.time"
}
plain=$(held_kib)
profiled=$(held_kib --profile "$work/held.csv")
grep -q '^1,.*,1,50000000,49999999,0,49999999,' "$work/held.csv" || { echo "held step: unexpected profile" >&2; exit 2; }
figure "peak RSS, one step held 50M cycles: without / with --profile" "$plain / $profiled" KiB "none" INFO
growth=$((profiled - plain))
figure "  growth with --profile" "$growth" KiB "<= 1024 (flat)" "$(verdict "$growth" "<=" 1024)"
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

# ---------------------------------------------------------------- adapter
# A run of about a hundred million cycles (the long loop with 830 outer rounds) to
# its end: through the adapter with "log": false, as an editor launches it,
# and through the runner without --log. The ratio is of the processes' CPU
# times (start-up included), which the load of a shared machine moves less
# than their wall clock; the median of five runs each, taking turns.
echo "== the adapter's run without the log, against the runner's =="
sed 's/INTADDW VI05, VI00, 1000 /INTADDW VI05, VI00, 830  /' examples/bench_vector_loop_long.zv >"$work/ten.zv"
grep -q 'VI05, VI00, 830 ' "$work/ten.zv" || { echo "the long loop's outer count was not found" >&2; exit 2; }
cpu_seconds() {  # FILE: user + system seconds of /usr/bin/time -v
  awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.3f", u + s }' "$1"
}
for i in 1 2 3 4 5; do
  /usr/bin/time -v "$cli" run --max-steps 0 --json "$work/ten.json" "$work/ten.zv" >/dev/null 2>"$work/ten.time"
  cpu_seconds "$work/ten.time" >>"$work/runner.cpu"
  echo >>"$work/runner.cpu"
  "$py" bench/dap_run.py "$cli" "$work/ten.zv" >"$work/dap.out" 2>"$work/dap.err" ||
    { echo "the adapter's run failed" >&2; cat "$work/dap.err" >&2; exit 2; }
  awk '$1 == "cpu_seconds" { print $2 }' "$work/dap.out" >>"$work/dap.cpu"
  awk '$1 == "seconds" { print $2 }' "$work/dap.out" >>"$work/dap.wall"
done
runner_cpu=$(grep . "$work/runner.cpu" | median)
dap_cpu=$(median <"$work/dap.cpu")
figure "runner, $(jq .cycle_count "$work/ten.json") cycles, no --log: CPU time" "$runner_cpu" s "none" INFO
figure "adapter, the same run with \"log\": false: CPU time / launch to stop" "$dap_cpu / $(median <"$work/dap.wall")" s \
  "none" INFO
ratio=$(awk -v r="$runner_cpu" -v d="$dap_cpu" 'BEGIN { printf "%.2f", r / d }')
figure "  adapter run without the log, over the runner's quiet run" "$ratio" "" ">= 0.8" "$(verdict "$ratio" ">=" 0.8)"
echo

# ---------------------------------------------------------------- sweeps
if [ "$python" = ON ]; then
  echo "== Python sweeps (wall clock; measured against a CPU-bound control in the same run) =="
  PYTHONPATH="$root/$build/python" "$py" bench/sweep_bench.py --keys --jobs "${BENCH_SWEEP_JOBS:-2000}" \
    >"$work/sweep.txt" 2>"$work/sweep.err" || { echo "the sweep benchmark failed" >&2; cat "$work/sweep.err" >&2; exit 2; }
  s="$work/sweep.txt"
  skey() { awk -v k="$1" '$1 == k { print $2 }' "$s"; }
  cores=$(skey cores)
  figure "sweep jobs per second, 1 core / $cores cores" "$(skey one_core_jobs_per_second) / $(skey all_cores_jobs_per_second)" \
    jobs/s "none" INFO
  figure "  CPU-bound control (hashing): $cores threads over 1" "$(skey control_scaling)" "" "none" INFO
  figure "  sweep: $cores cores over 1" "$(skey scaling)" "" "none" INFO
  # The cores the machine gives right now are the control's ratio: the sweep
  # must reach 0.8 of it (0.8 x cores on an idle machine).
  over=$(skey scaling_over_control)
  if [ "$cores" -ge 4 ]; then
    figure "  sweep scaling over the control's (0.8 x cores when idle)" "$over" "" ">= 0.8" "$(verdict "$over" ">=" 0.8)"
  else
    figure "  sweep scaling over the control's (fewer than 4 cores)" "$over" "" "none" INFO
  fi
  p=$(skey profile_ratio)
  figure "sweep job with the default profile, over one without (1 core)" "$p" "" ">= 0.9" "$(verdict "$p" ">=" 0.9)"
  echo
fi

# ---------------------------------------------------------------- window
if [ "$gui" = ON ]; then
  echo "== window, offscreen platform =="
  export QT_QPA_PLATFORM=offscreen
  export XDG_RUNTIME_DIR="$work/xdg"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  wbench="$build/bin/zarvik_window_bench"
  window_bench() {  # OUT MODE [ARG]: the key-value lines of one mode into OUT
    local out=$1
    shift
    "$wbench" "$@" >"$out" 2>"$out.err" || { echo "zarvik_window_bench $* failed" >&2; cat "$out.err" >&2; exit 2; }
  }
  key() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

  # The run command of the window on the long vector loop, stopped by the run
  # button at the first event-loop pass after 750000 steps (a million cycles),
  # so that the window paints at its usual pace during the run; every view
  # refreshing after every step. Beside it the run command of headless
  # sessions for as many steps (a TNullLog as the runner has, the window's
  # TLogStore, and the runner's --log writer to /dev/null); medians of 9 runs
  # each.
  window_bench "$work/wspeed.txt" speed 9
  w="$work/wspeed.txt"
  figure "window run, $(key program "$w") ($(key steps "$w") steps)" \
    "$(awk -v r="$(key window_steps_per_second "$w")" 'BEGIN { printf "%.2fM", r / 1e6 }')" steps/s "none" INFO
  figure "  the same with the debug log tab in front" \
    "$(awk -v r="$(key window_debug_tab_steps_per_second "$w")" 'BEGIN { printf "%.2fM", r / 1e6 }')" steps/s "none" INFO
  figure "headless session run, TNullLog (as zarvik-cli)" \
    "$(awk -v r="$(key headless_null_steps_per_second "$w")" 'BEGIN { printf "%.2fM", r / 1e6 }')" steps/s "none" INFO
  figure "headless session run, TLogStore (the window's log)" \
    "$(awk -v r="$(key headless_store_steps_per_second "$w")" 'BEGIN { printf "%.2fM", r / 1e6 }')" steps/s "none" INFO
  figure "headless session run, TStreamLog to /dev/null (zarvik-cli --log)" \
    "$(awk -v r="$(key headless_stream_steps_per_second "$w")" 'BEGIN { printf "%.2fM", r / 1e6 }')" steps/s "none" INFO
  ratio=$(key ratio_window_to_store "$w")
  figure "window / headless with TLogStore" "$ratio" "" ">= 0.8" "$(verdict "$ratio" ">=" 0.8)"
  figure "window / headless with TStreamLog (zarvik-cli --log)" "$(key ratio_window_to_stream "$w")" "" "none" INFO
  figure "window / headless with TNullLog" "$(key ratio_window_to_null "$w")" "" "none" INFO
  figure "window / headless with TLogStore, by the running thread's CPU time" \
    "$(key ratio_window_to_store_cpu "$w")" "" "none" INFO
  gap=$(key longest_event_gap_ms "$w")
  figure "longest gap between event-loop passes during window runs" "$gap" ms "<= 50" "$(verdict "$gap" "<=" 50)"
  figure "  event-loop passes during window runs" "$(key event_passes_per_second "$w")" "/s" "none" INFO

  # The load button with a scripted file dialog: a generated 1000-line source,
  # to the command's return and to the code view's repaint.
  window_bench "$work/wload.txt" load 11
  w="$work/wload.txt"
  first=$(key first_load_to_paint_ms "$w")
  figure "window load, 1000-line source ($(key lines "$w") program lines), first, to the paint" "$first" ms "< 20" \
    "$(verdict "$first" "<" 20)"
  worst=$(key worst_load_to_paint_ms "$w")
  figure "  worst of $(key repeats "$w") loads" "$worst" ms "< 20" "$(verdict "$worst" "<" 20)"
  figure "  median: load command / to the paint" "$(key load_command_ms "$w") / $(key load_to_paint_ms "$w")" ms \
    "none" INFO

  # Start-up: five processes each, medians.
  for i in 1 2 3 4 5; do window_bench "$work/wstart$i.txt" startup examples/vector_loop.zv; done
  startup_median() { for i in 1 2 3 4 5; do key "$1" "$work/wstart$i.txt"; done | median; }
  v=$(startup_median process_to_first_paint_ms)
  figure "window start-up: process start to the first painted frame" "$v" ms "< 500" "$(verdict "$v" "<" 500)"
  figure "  QApplication construction to the first painted frame" "$(startup_median application_to_first_paint_ms)" \
    ms "none" INFO
  figure "  main() to the first frame showing examples/vector_loop.zv" "$(startup_median main_to_loaded_paint_ms)" \
    ms "none" INFO
  # The whole zarvik process: --screenshot saves a picture and quits, but
  # only 600 ms after the load, to leave a display server time to paint.
  screenshot_wait_ms=600
  for i in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$build/bin/zarvik" --load examples/vector_loop.zv --screenshot "$work/shot.png" 2>"$work/shot.err" ||
      { echo "zarvik --screenshot failed" >&2; cat "$work/shot.err" >&2; exit 2; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
  done | median >"$work/whole.txt"
  whole=$(cat "$work/whole.txt")
  figure "zarvik --load examples/vector_loop.zv --screenshot F, whole process" "$whole" ms "none" INFO
  less_wait=$((whole - screenshot_wait_ms))
  figure "  less its ${screenshot_wait_ms} ms wait before the picture" "$less_wait" ms "< 500" \
    "$(verdict "$less_wait" "<" 500)"

  # The window's log after a million-cycle run of the long loop, stopped by
  # the run button at the first event-loop pass past a million cycles.
  window_bench "$work/wmem.txt" memory 1000000
  w="$work/wmem.txt"
  figure "window run of the long loop: cycles / log lines" "$(key cycles "$w") / $(key log_lines "$w")" "" "none" INFO
  figure "  its speed" "$(awk -v r="$(key window_steps_per_second "$w")" 'BEGIN { printf "%.2fM", r / 1e6 }')" \
    steps/s "none" INFO
  gap=$(key longest_event_gap_ms "$w")
  figure "  its longest gap between event-loop passes" "$gap" ms "<= 50" "$(verdict "$gap" "<=" 50)"
  bpl=$(key bytes_per_line "$w")
  figure "window log store bytes per line (MemoryBytes / Count)" "$bpl" bytes "<= 16" "$(verdict "$bpl" "<=" 16)"
  mib=$(awk -v b="$(key log_memory_bytes "$w")" 'BEGIN { printf "%.1f", b / 1048576 }')
  figure "window log store after the run (MemoryBytes)" "$mib" MiB "< 100" "$(verdict "$mib" "<" 100)"
  figure "window process: resident before the run / peak" \
    "$(key rss_before_run_kib "$w") / $(key peak_rss_kib "$w")" KiB "none" INFO

  # The same for 100M cycles: the log keeps its budget (256 MiB by default),
  # dropping its oldest lines, and the restart that follows gives the run's
  # memory back to the system.
  window_bench "$work/wlong.txt" memory 100000000
  w="$work/wlong.txt"
  figure "window run of the long loop: cycles / lines dropped" \
    "$(key cycles "$w") / $(key log_dropped_lines "$w")" "" "none" INFO
  held=$(awk -v b="$(key log_memory_bytes "$w")" 'BEGIN { printf "%.1f", b / 1048576 }')
  budget=$(awk -v b="$(key log_budget_bytes "$w")" 'BEGIN { printf "%.1f", b / 1048576 }')
  figure "  log store after the run (MemoryBytes)" "$held" MiB "<= $budget (budget)" "$(verdict "$held" "<=" "$budget")"
  peak=$(awk -v k="$(key peak_rss_kib "$w")" 'BEGIN { printf "%.1f", k / 1024 }')
  figure "  peak RSS of the window process" "$peak" MiB "<= 400" "$(verdict "$peak" "<=" 400)"
  back=$(awk -v a="$(key rss_after_restart_kib "$w")" -v b="$(key rss_before_run_kib "$w")" \
    'BEGIN { printf "%.1f", (a - b) / 1024 }')
  figure "  RSS after Restart less RSS before the run" "$back" MiB "<= 50" "$(verdict "$back" "<=" 50)"
  figure "  its speed" "$(awk -v r="$(key window_steps_per_second "$w")" 'BEGIN { printf "%.2fM", r / 1e6 }')" \
    steps/s "none" INFO
  echo
fi

echo "== summary =="
printf '%s\n' "${summary[@]}"

# The figures as a table between the marker lines of the document; the file
# is replaced only once the new one is complete.
write_figures() {  # DOC
  local doc=$1 tmp revision
  revision=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
  [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] && revision="$revision with local changes"
  tmp=$(mktemp "$doc.XXXXXX")
  chmod --reference="$doc" "$tmp"
  {
    echo "Measured at $revision on $(date -u +%Y-%m-%d), $(nproc) processors" \
      "($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)):"
    echo
    echo "| figure | measured | target | result |"
    echo "|---|---|---|---|"
    printf '%s\n' "${doc_rows[@]}"
    echo
  } >"$work/figures.md"
  if awk -v figures="$work/figures.md" '
      /^<!-- scripts\/bench.sh rewrites/ { print; while ((getline line < figures) > 0) print line; skip = 1; begin = 1; next }
      /^<!-- end of the figures written by scripts\/bench.sh -->/ { skip = 0; end = 1 }
      !skip { print }
      END { exit !(begin && end) }' "$doc" >"$tmp" && mv "$tmp" "$doc"; then
    echo "figures written to $doc"
  else
    rm -f "$tmp"
    echo "cannot write the figures to $doc (are its marker lines there?)" >&2
  fi
}
if [ -n "${BENCH_DOC:-}" ]; then
  write_figures "$BENCH_DOC"
elif [ -z "${BENCH_SKIP_GBENCH:-}" ] && [ -z "${BENCH_SKIP_WINDOW:-}" ] && [ -z "${BENCH_SKIP_SWEEP:-}" ] &&
  [ -z "${BENCH_MIN_TIME:-}" ]; then
  write_figures doc/performance.md
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures target(s) not met"
  exit 1
fi
echo "every target met"
