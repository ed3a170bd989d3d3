#!/usr/bin/env bash
# Checks what users install: the build without the window (no Qt), an
# installation into a scratch prefix run from another folder, the Debian
# package (installed and run when this is a machine of our own: root), and the
# tests that need a user other than root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== build without the window"
ZARVIK_GUI=OFF bash scripts/install-deps.sh
cmake -S . -B build-nogui -G Ninja -DZARVIK_WERROR=ON -DZARVIK_GUI=OFF
cmake --build build-nogui
ctest --test-dir build-nogui --output-on-failure -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
if grep -q 'Qt6' build-nogui/CMakeCache.txt; then
  echo "the build without the window looked for Qt" >&2
  exit 1
fi

echo "== installation into a scratch prefix"
cmake --install build --prefix "$scratch/prefix"
mkdir "$scratch/elsewhere"
(
  cd "$scratch/elsewhere"
  "$scratch/prefix/bin/zarvik-cli" --version
  "$scratch/prefix/bin/zarvik-cli" run --json state.json "$scratch/prefix/share/doc/zarvik/examples/vector_loop.zv"
  grep -q '"status": "end"' state.json
  test -f "$scratch/prefix/share/man/man1/zarvik-cli.1"
  # The completion offers the options and the sources.
  touch a.zv
  bash -c 'source "$1"; COMP_WORDS=(zarvik-cli run --tr); COMP_CWORD=2; _zarvik_cli; [ "${COMPREPLY[*]}" = --trace ]' \
    _ "$scratch/prefix/share/bash-completion/completions/zarvik-cli"
  bash -c 'source "$1"; COMP_WORDS=(zarvik-cli run a); COMP_CWORD=2; _zarvik_cli; [ "${COMPREPLY[*]}" = a.zv ]' \
    _ "$scratch/prefix/share/bash-completion/completions/zarvik-cli"
  grep -q '^Exec=zarvik %f$' "$scratch/prefix/share/applications/zarvik.desktop"
)

echo "== Debian package"
rm -f build/zarvik_*.deb
(cd build && cpack -G DEB)
deb=$(ls build/zarvik_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" >"$scratch/contents.txt"
grep -q './usr/bin/zarvik-cli$' "$scratch/contents.txt"
if [ "$(id -u)" -eq 0 ] && [ "${ZARVIK_INSTALL_DEB:-1}" = 1 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$root/$deb"
  # grep reads the whole state: an early exit would cut the runner's output off.
  (cd "$scratch" && zarvik-cli --version &&
     zarvik-cli run --json - /usr/share/doc/zarvik/examples/vector_loop.zv | grep '"status": "end"' >/dev/null)
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zarvik
fi

echo "== tests that need a user other than root"
if [ "$(id -u)" -eq 0 ]; then
  id zarvik-test >/dev/null 2>&1 || useradd --system --no-create-home zarvik-test
  chmod 1777 "$scratch"
  runuser -u zarvik-test -- env TMPDIR="$scratch/" TEST_TMPDIR="$scratch/" build/bin/zarvik_tests \
    --gtest_filter='HostileSourceFiles.AnUnreadableFileIsRefusedWithItsReason' 2>&1 | tee "$scratch/unprivileged.txt"
  if ! grep -q '^\[  PASSED  \] 1 test' "$scratch/unprivileged.txt"; then
    echo "the test as a user other than root did not pass" >&2
    exit 1
  fi
fi
