#!/usr/bin/env bash
# Checks what users install: the build without the window (no Qt), an
# installation into a scratch prefix run from another folder, the three
# Debian packages (lintian over each with no error and no warning; installed,
# run and removed again when this is a machine of our own: root), the Python
# package's wheel built offline and imported from fresh virtual environments,
# and the tests that need a user other than root. The packages and the wheel
# are made from the build scripts/test.sh leaves in build/, without building
# anything again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== build without the window"
ZARVIK_GUI=OFF bash scripts/install-deps.sh
# The tests ran on the full build (scripts/test.sh); this build proves that
# everything but the window builds and runs without the toolkit.
cmake -S . -B build-nogui -G Ninja -DZARVIK_WERROR=ON -DZARVIK_GUI=OFF -DZARVIK_TESTS=OFF
cmake --build build-nogui
build-nogui/bin/zarvik-cli run --json "$scratch/nogui.json" examples/vector_loop.zv
grep -q '"status": "end"' "$scratch/nogui.json"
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
  pages=(zarvik-cli)
  [ ! -x "$root/build/bin/zarvik" ] || pages+=(zarvik)
  for page in "${pages[@]}"; do
    gzip -t "$scratch/prefix/share/man/man1/$page.1.gz"
    # man reads it without a complaint (lexgrog finds its NAME section).
    lexgrog "$scratch/prefix/share/man/man1/$page.1.gz" >/dev/null
  done
  # The completion offers the options and the sources.
  touch a.zv
  bash -c 'source "$1"; COMP_WORDS=(zarvik-cli run --tr); COMP_CWORD=2; _zarvik_cli; [ "${COMPREPLY[*]}" = --trace ]' \
    _ "$scratch/prefix/share/bash-completion/completions/zarvik-cli"
  bash -c 'source "$1"; COMP_WORDS=(zarvik-cli run a); COMP_CWORD=2; _zarvik_cli; [ "${COMPREPLY[*]}" = a.zv ]' \
    _ "$scratch/prefix/share/bash-completion/completions/zarvik-cli"
  grep -q '^Exec=zarvik %f$' "$scratch/prefix/share/applications/zarvik.desktop"
)

echo "== Debian packages"
bash scripts/install-deps.sh lintian man-db
rm -f build/*.deb build/*.ddeb
(cd build && cpack -G DEB)
packages=(zarvik-cli zarvik python3-zarvik)
files=()
for package in "${packages[@]}"; do
  files+=("build/${package}_"*.deb "build/${package}-dbgsym_"*.ddeb)
done
for file in "${files[@]}"; do
  test -f "$file"
  dpkg-deb --info "$file"
done
# Any error or warning fails; an override needs its reason beside it.
lintian --fail-on error,warning --tag-display-limit 0 "${files[@]}"
# A headless machine installs the runner without the toolkit.
if [[ $(dpkg-deb --field build/zarvik-cli_*.deb Depends) == *qt* ]]; then
  echo "zarvik-cli depends on Qt" >&2
  exit 1
fi
[[ $(dpkg-deb --field build/zarvik_*.deb Depends) == *"zarvik-cli (= "* ]]
dpkg-deb --contents build/zarvik-cli_*.deb >"$scratch/contents.txt"
grep -q './usr/bin/zarvik-cli$' "$scratch/contents.txt"
grep -q './usr/share/man/man1/zarvik-cli.1.gz$' "$scratch/contents.txt"
dpkg-deb --contents build/python3-zarvik_*.deb >"$scratch/contents.txt"
grep -q './usr/lib/python3/dist-packages/zarvik/__init__.py$' "$scratch/contents.txt"
if [ "$(id -u)" -eq 0 ] && [ "${ZARVIK_INSTALL_DEB:-1}" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  debs=()
  for package in "${packages[@]}"; do debs+=("$root/build/${package}_"*.deb); done
  apt-get install -y -qq "${debs[@]}"
  (
    cd "$scratch"
    zarvik-cli --version
    # grep reads the whole state: an early exit would cut the runner's output off.
    zarvik-cli run --json - /usr/share/doc/zarvik-cli/examples/vector_loop.zv | grep '"status": "end"' >/dev/null
    QT_QPA_PLATFORM=offscreen zarvik --version
    # As a user would, leaving its compiled files behind for the removal to find.
    env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c \
      'import zarvik; zarvik.Machine(); print("zarvik module in", zarvik.__file__)'
  )
  # What the packages installed, to be sure their removal takes it all away.
  for package in "${packages[@]}"; do dpkg-query -L "$package"; done | sort -u >"$scratch/installed.txt"
  apt-get purge -y -qq "${packages[@]}"
  for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
      echo "$package is still installed" >&2
      exit 1
    fi
  done
  left=()
  while read -r path; do
    # Folders other packages share (/usr/bin, /usr/share/man/man1) stay.
    if [ -e "$path" ] && [ ! -d "$path" ]; then left+=("$path"); fi
  done <"$scratch/installed.txt"
  for folder in /usr/share/zarvik /usr/lib/python3/dist-packages/zarvik /usr/share/doc/zarvik-cli; do
    [ ! -e "$folder" ] || left+=("$folder")
  done
  if [ ${#left[@]} -gt 0 ]; then
    printf 'left behind after removal: %s\n' "${left[@]}" >&2
    exit 1
  fi
fi

echo "== the Python package as a wheel, offline, with Debian's tools"
# setup.py reuses build/ (made for /usr/bin/python3) instead of building again.
export ZARVIK_BUILD_DIR="$root/build"
/usr/bin/python3 -m build --no-isolation --wheel --outdir "$scratch/wheels" python
/usr/bin/python3 -m venv --system-site-packages "$scratch/wheel-env"
"$scratch/wheel-env/bin/pip" install --no-index "$scratch/wheels"/zarvik-*.whl
/usr/bin/python3 -m venv --system-site-packages "$scratch/source-env"
"$scratch/source-env/bin/pip" install --no-index --no-build-isolation ./python
for env in wheel-env source-env; do
  (cd "$scratch" && env -u PYTHONPATH "$scratch/$env/bin/python" -c '
import sys, zarvik
assert zarvik.__file__.startswith(sys.prefix), zarvik.__file__
m = zarvik.Machine()
print("zarvik", zarvik.__version__, "from", zarvik.__file__)')
done
unset ZARVIK_BUILD_DIR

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
