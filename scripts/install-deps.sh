#!/usr/bin/env bash
# Installs the Debian packages Zarvik builds with, when any is missing; with
# ZARVIK_GUI=OFF those of the window (Qt) are left out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/debian-packages.txt")
[ "${ZARVIK_GUI:-ON}" = OFF ] || lists+=("$here/debian-packages-window.txt")
mapfile -t packages < <(cat "${lists[@]}" | grep -v '^#' | grep -v '^$')
missing=()
for p in "${packages[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
