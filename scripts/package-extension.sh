#!/usr/bin/env bash
# Packages the VS Code extension (editors/vscode) as a .vsix from its
# committed lock file:
#   bash scripts/package-extension.sh [OUTPUT.vsix]   (default: build/zarvik.vsix)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v npm >/dev/null || bash scripts/install-deps.sh nodejs npm
out=$(realpath -m "${1:-build/zarvik.vsix}")
mkdir -p "$(dirname "$out")"
cd editors/vscode
npm ci --no-audit --no-fund --loglevel=error
node scripts/generate-grammar.js --check ../../data/instructions.txt syntaxes/zarvik.tmLanguage.json
# The project has no public address to name as the extension's repository;
# the manifest leaves it out rather than naming a made-up one.
npx --no-install vsce package --allow-missing-repository --out "$out" </dev/null
