#!/usr/bin/env bash
# Runs the language server's suite through an LSP client library.
#   bash tests/lsp/run.sh PATH/TO/zarvik-cli [MOCHA OPTIONS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PATH/TO/zarvik-cli [MOCHA OPTIONS...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
cli=$1
shift
exec bash "$here/../node-suite.sh" "$here" "$cli" lsp.test.js -- "$@"
