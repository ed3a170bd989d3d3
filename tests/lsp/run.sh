#!/usr/bin/env bash
# Runs the language server's suite: installs the client library from the lock
# file when it is missing or older than the lock, then mocha.
#   bash tests/lsp/run.sh PATH/TO/zarvik-cli [MOCHA OPTIONS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PATH/TO/zarvik-cli [MOCHA OPTIONS...]" >&2; exit 2; }
cli=$(realpath -m "$1")
shift
if [ ! -x "$cli" ]; then
  echo "$0: the server $cli is not there or not executable" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
ZARVIK_CLI=$cli exec npx --no-install mocha --timeout 20000 --reporter dot "$@" lsp.test.js
