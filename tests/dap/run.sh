#!/usr/bin/env bash
# Runs the adapter's DAP suite: installs the test client from the lock file
# when it is missing or older than the lock, then mocha.
#   bash tests/dap/run.sh PATH/TO/zarvik-cli
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
ZARVIK_CLI=$1 exec npx --no-install mocha --timeout 20000 --reporter dot dap.test.js
