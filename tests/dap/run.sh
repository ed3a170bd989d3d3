#!/usr/bin/env bash
# Runs the adapter's DAP suite through the official test client.
#   bash tests/dap/run.sh PATH/TO/zarvik-cli [MOCHA OPTIONS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PATH/TO/zarvik-cli [MOCHA OPTIONS...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
cli=$1
shift
exec bash "$here/../node-suite.sh" "$here" "$cli" dap.test.js extension.test.js front_ends.test.js -- "$@"
