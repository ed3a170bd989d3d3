#!/usr/bin/env bash
# Runs a mocha suite of the runner's protocols (the adapter's, the language
# server's) in its folder: installs the folder's client libraries from its
# lock file when they are missing or older than the lock, then mocha.
#   bash tests/node-suite.sh FOLDER PATH/TO/zarvik-cli TEST.js... [-- MOCHA OPTIONS...]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 FOLDER PATH/TO/zarvik-cli TEST.js... [-- MOCHA OPTIONS...]" >&2; exit 2; }
folder=$1
cli=$(realpath -m "$2")
shift 2
if [ ! -x "$cli" ]; then
  echo "$0: the runner $cli is not there or not executable" >&2
  exit 1
fi
tests=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  tests+=("$1")
  shift
done
[ $# -gt 0 ] && shift
cd "$folder"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
ZARVIK_CLI=$cli exec npx --no-install mocha --timeout 20000 --reporter dot "$@" "${tests[@]}"
