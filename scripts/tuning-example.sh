#!/usr/bin/env bash
# The tuning assistant's worked example of the README, on a bundled program:
# what each held cycle waits for, the loop's chain, a what-if and the
# scheduler. Prints the commands and their output.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${ZARVIK_CLI:-build/bin/zarvik-cli}
# show COMMAND...: the command as a user types it (the runner by its name),
# then its output.
show() {
  local typed=("${@/#"$cli"/zarvik-cli}")
  echo "\$ ${typed[*]}"
  "$@" 2>&1
  echo
}
show "$cli" run --stall-sources - examples/stall_chain.zv
show "$cli" run --bottlenecks - --what-if DIVQ=1 --what-if 2:VF02=1 examples/stall_chain.zv
# The scheduler on a block that a reorder shortens, in a folder of its own
# so that the commands read as the README shows them.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cli=$(realpath "$cli")
cd "$folder"
cat >chain.zv <<'SOURCE'
        ADDV VF01, VF00, VF00   NOP
        ADDV VF02, VF01, VF01   NOP        ; waits for VF01
        ADDV VF03, VF00, VF00   NOP
        ADDV VF04, VF00, VF00   INTADDW VI01, VI00, 3
        ADDV VF05, VF00, VF00   NOP
        NOP[E]                  NOP
SOURCE
show cat chain.zv
show "$cli" schedule chain.zv -o chain-scheduled.zv
show cat chain-scheduled.zv
