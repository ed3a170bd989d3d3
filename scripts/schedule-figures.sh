#!/usr/bin/env bash
# The scheduler's figures: it schedules every bundled example with the
# runner (cycles before and after, each proven by running both), runs the
# test that schedules 1000 random straight-line programs and checks that
# none ends in a different state (the share improved, the mean cycles
# saved), and times the scheduler on a 1000-line program with Google
# Benchmark (target: under one second). Prints the figures and writes them
# between the marker lines of doc/tuning.md (SCHEDULE_DOC=FILE: into FILE).
#
#   bash scripts/schedule-figures.sh
#
# Builds a Release tree of its own in build-figures (the runner, the tests,
# the benchmark). Exit status 0 when the check passes and the target is met,
# 1 when not (the figures are printed either way), 2 when a build or a
# measuring run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh jq

build=build-figures
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVIK_BENCH=ON -DZARVIK_TESTS=ON \
  -DZARVIK_GUI=OFF -DZARVIK_PYTHON=OFF >/dev/null
cmake --build "$build" --target zarvik-cli zarvik_tests zarvik_schedule_bench || exit 2
cli=$build/bin/zarvik-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
rows=()

# ------------------------------------------------------------ bundled examples
echo "== the scheduler on the bundled examples =="
examples=0
examples_improved=0
examples_saved=0
for program in examples/*.zv; do
  name=$(basename "$program")
  # The long loop runs 75M steps twice for its proof: its blocks are the
  # vector loop's.
  [ "$name" = bench_vector_loop_long.zv ] && continue
  memory=()
  [ -f "${program%.zv}.mem" ] && memory=(--memory "${program%.zv}.mem")
  # A program that cannot be proven exits with the run error status, and
  # its report says why.
  "$cli" schedule "${memory[@]}" "$program" -o "$work/$name" 2>"$work/$name.report" >/dev/null || true
  report=$(head -n 1 "$work/$name.report")
  # "cycles: 8 before, 5 after (3 saved, 37.5%), proven: the final states
  # are the same", or "the program is left as it was: WHY; 24 cycles", or
  # "the program is left as it was: WHY" (it cannot be run or proven).
  note=""
  if [[ $report =~ ^cycles:\ ([0-9]+)\ before,\ ([0-9]+)\ after.*proven ]]; then
    before=${BASH_REMATCH[1]}
    after=${BASH_REMATCH[2]}
  elif [[ $report =~ ^the\ program\ is\ left\ as\ it\ was:\ (.*)\;\ ([0-9]+)\ cycles$ ]]; then
    note=${BASH_REMATCH[1]}
    before=${BASH_REMATCH[2]}
    after=$before
  elif [[ $report =~ ^the\ program\ is\ left\ as\ it\ was:\ (.*)$ ]]; then
    note=${BASH_REMATCH[1]}
    before=""
    after=""
    # A proof that fails is a dependency the scheduler missed.
    [[ $note == *"proof failed"* ]] && failures=$((failures + 1))
  else
    echo "zarvik-cli schedule $program: no report to read" >&2
    cat "$work/$name.report" >&2
    exit 2
  fi
  examples=$((examples + 1))
  if [ -n "$before" ] && [ "$after" -lt "$before" ]; then
    examples_improved=$((examples_improved + 1))
    examples_saved=$((examples_saved + before - after))
  fi
  printf '  %-24s %8s cycles before %8s after  %s\n' "$name" "${before:--}" "${after:--}" "$note"
  saved=""
  [ -n "$before" ] && saved=$((before - after))
  rows+=("| \`$name\` | ${before:--} | ${after:--} | ${saved:--} | ${note:-proven: the same final state} |")
done
echo "  $examples examples, $examples_improved shortened, $examples_saved cycles saved in all"

# ------------------------------------------------------------ random programs
echo
echo "== 1000 random straight-line programs (Scheduler.NeverChangesTheFinalStateOfARandomProgram) =="
if ! "$build/bin/zarvik_tests" --gtest_filter='Scheduler.NeverChangesTheFinalState*' >"$work/random.txt" 2>&1; then
  cat "$work/random.txt"
  echo "the scheduler changed a final state" >&2
  failures=$((failures + 1))
fi
random=$(grep '^random programs:' "$work/random.txt" || true)
if [ -z "$random" ]; then
  cat "$work/random.txt" >&2
  exit 2
fi
echo "  $random"
# "random programs: 1000, improved 882 (88.2%), mean cycles saved 4.79 (over the improved 5.44), refused 3"
read -r programs improved share mean mean_improved refused < <(
  sed -E 's/^random programs: ([0-9]+), improved ([0-9]+) \(([0-9.]+)%\), mean cycles saved ([0-9.]+) \(over the improved ([0-9.]+)\), refused ([0-9]+)$/\1 \2 \3 \4 \5 \6/' \
    <<<"$random")

# ------------------------------------------------------------ run time
echo
echo "== the scheduler's run time on a 1000-line program =="
"$build/bin/zarvik_schedule_bench" --benchmark_min_time="${BENCH_MIN_TIME:-1}" \
  --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null 2>"$work/bench.err" ||
  { cat "$work/bench.err" >&2; exit 2; }
ms=$(jq -r '.benchmarks[] | select(.name == "BM_ScheduleThousandLines") | .real_time' "$work/bench.json")
lines_before=$(jq -r '.benchmarks[] | select(.name == "BM_ScheduleThousandLines") | .cycles_before' "$work/bench.json")
lines_after=$(jq -r '.benchmarks[] | select(.name == "BM_ScheduleThousandLines") | .cycles_after' "$work/bench.json")
ms=$(printf '%.1f' "$ms")
verdict=$(awk -v v="$ms" 'BEGIN { print v < 1000 ? "PASS" : "FAIL" }')
[ "$verdict" = FAIL ] && failures=$((failures + 1))
printf '  BM_ScheduleThousandLines %s ms (cycles %.0f before, %.0f after), target < 1000 ms: %s\n' \
  "$ms" "$lines_before" "$lines_after" "$verdict"

# ------------------------------------------------------------ the doc
doc=${SCHEDULE_DOC:-doc/tuning.md}
revision=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] && revision="$revision with local changes"
{
  echo "Measured at $revision on $(date -u +%Y-%m-%d), $(nproc) processors" \
    "($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)), a Release build:"
  echo
  echo "- $programs random straight-line programs: none ends in a different state; $improved" \
    "($share %) shortened, $mean cycles saved a program on average ($mean_improved over the" \
    "shortened ones); $refused left as they were (they stop with an error)."
  printf -- '- A 1000-line program (one block of 999 lines): scheduled and proven in %s ms' "$ms"
  printf ' (target under one second: %s), %.0f cycles before, %.0f after.\n' "$verdict" "$lines_before" "$lines_after"
  echo "- The bundled examples (the long vector loop left out: its blocks are the vector loop's):" \
    "$examples_improved of $examples shortened, $examples_saved cycles saved in all."
  echo
  echo "| example | cycles before | after | saved | the scheduler's report |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
} >"$work/figures.md"
tmp=$(mktemp "$doc.XXXXXX")
chmod --reference="$doc" "$tmp"
if awk -v figures="$work/figures.md" '
    /^<!-- scripts\/schedule-figures.sh writes/ { print; while ((getline line < figures) > 0) print line; skip = 1; begin = 1; next }
    /^<!-- end of the figures written by scripts\/schedule-figures.sh -->/ { skip = 0; end = 1 }
    !skip { print }
    END { exit !(begin && end) }' "$doc" >"$tmp" && mv "$tmp" "$doc"; then
  echo
  echo "figures written to $doc"
else
  rm -f "$tmp"
  echo "cannot write the figures to $doc (are its marker lines there?)" >&2
  exit 2
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every check passed, the target met"
