#!/usr/bin/env bash
# Runs the runner under valgrind's memory checker once for every output it
# writes (and with none), on a short program: a read of freed or uninitialised
# memory inside the C library, which the address sanitizer does not see, fails
# here. Uses the runner of build/ (scripts/test.sh builds it) or $1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh valgrind
cli=$(realpath "${1:-build/bin/zarvik-cli}")
program=$(realpath examples/stall_chain.zv)
memory=$(realpath examples/scale.mem)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
runs=(
  "run $program"
  "run --quiet $program"
  "run --log $program"
  "run --log-file log.txt $program"
  "run --json state.json $program"
  "run --json - $program"
  "run --listing $program"
  "run --profile profile.csv $program"
  "run --profile - $program"
  "run --trace trace.jsonl $program"
  "run --trace - $program"
  "run --steps 3 --memory $memory --json - --log-file log.txt --trace trace.jsonl --profile profile.csv $program"
  "run --json - -"
  "run --stall-sources - $program"
  "run --bottlenecks bottlenecks.txt $program"
  "check $program"
  "schedule -o scheduled.zv $program"
  "--help"
  "--version"
)
# valgrind's own status, apart from the runner's (1 to 4 for its failures).
fault=99
failed=0
for arguments in "${runs[@]}"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  valgrind -q --error-exitcode=$fault "$cli" $arguments <"$program" >/dev/null 2>valgrind.txt || status=$?
  if [ "$status" -ne 0 ]; then
    echo "zarvik-cli $arguments: exit status $status" >&2
    cat valgrind.txt >&2
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "valgrind: no fault in ${#runs[@]} runs of the runner"
exit "$failed"
