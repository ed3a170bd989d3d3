#!/usr/bin/env bash
# Takes pictures of the real window under Xvfb: a bundled example loaded,
# stepped, with a breakpoint, and each tab in front once, in the light and
# the dark colours, at 6 to 24 points on a small and a large screen and at a
# device pixel ratio of 2; then the Timeline and Profile tabs after a run of
# examples/stall_chain.zv, and the help window in both colour schemes.
#   scripts/screenshots.sh [OUTPUT_DIR]   (default: build/screenshots)
# BUILD_DIR chooses the build tree (default: build); it is built when the
# window is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-$build/screenshots}
exe=$build/bin/zarvik
if [ ! -x "$exe" ]; then
  cmake -S . -B "$build" -G Ninja -DZARVIK_GUI=ON
  cmake --build "$build" --target zarvik
fi
mkdir -p "$out"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

example=examples/vector_loop.zv
if [ ! -f "$example" ]; then
  example=$runtime/example.zv
  printf '%s\n' 'start:' \
    'ADDVw VF01, VF00, VF00w  INTADDW VI01, VI00, 3' \
    'ADDV VF02, VF01, VF01  NOP' \
    'loop:' \
    'MADDV VF03, VF01, VF02  INTSUBW VI01, VI01, 1' \
    'NOP  BRGTZ VI01, loop' \
    'NOP  NOP' \
    'NOP[E]  NOP' >"$example"
fi

# SCREEN chooses the size of the X screen (the first start's size follows it).
shot() {
  local name=$1
  shift
  XDG_CONFIG_HOME=$runtime/config-$name xvfb-run -a -s "-screen 0 ${SCREEN:-1920x1200}x24" "$exe" \
    --load "$example" "$@" --screenshot "$out/$name.png"
  echo "$out/$name.png"
}

# The timing tabs want a program with stalls of every kind.
timing_shot() {
  local name=$1
  shift
  XDG_CONFIG_HOME=$runtime/config-$name xvfb-run -a -s "-screen 0 ${SCREEN:-1920x1200}x24" "$exe" \
    --load examples/stall_chain.zv "$@" \
    --screenshot "$out/$name.png"
  echo "$out/$name.png"
}

shot default --break 4 --steps 5 --register VF02
SCREEN=1366x768 shot small-screen --break 4 --steps 5 --register VF02
shot wide --size 1600x1000 --break 4 --steps 5 --register VF02 --tab Memory
shot wide-font12 --size 1600x1000 --font-size 12 --break 4 --steps 5 --register VF02
shot wide-font24 --size 1600x1000 --font-size 24 --break 4 --steps 5 --register VF02
SCREEN=1366x768 shot small-font6 --size 1366x768 --font-size 6 --break 4 --steps 5 --register VF02
SCREEN=1366x768 shot small-font18 --size 1366x768 --font-size 18 --break 4 --steps 5 --register VF02
SCREEN=1366x768 shot small-font24 --size 1366x768 --font-size 24 --break 4 --steps 5 --register VF02
SCREEN=1366x768 shot small-dark-font24 --size 1366x768 --font-size 24 --theme dark --steps 9 --tab Memory \
  --tab Flags --tab "Fast VI"
shot wide-dark-font18 --size 1600x1000 --font-size 18 --theme dark --steps 9 --tab Editor --tab Watch
shot memory --steps 9 --tab Memory --tab Flags --tab "Fast VI"
# The dark colours, and a screen of two device pixels to a point.
shot dark --theme dark --break 4 --steps 5 --register VF02
SCREEN=2880x1800 QT_SCALE_FACTOR=2 shot scale2 --break 4 --steps 5 --register VF02
shot debug --steps 9 --tab debug --tab "Instr. Status"
# The help window (the picture is of it, not of the main window).
shot help --help-page timingviews
shot help-dark --theme dark --help-page timingviews
shot help-dark-font18 --theme dark --font-size 18 --help-page ADDV
if [ -f examples/stall_chain.zv ]; then
  timing_shot timeline --size 1180x760 --run --tab Timeline --tab "Instr. Status"
  timing_shot profile --size 1180x760 --run --tab Profile
  timing_shot profile-font24 --size 1600x1000 --font-size 24 --run --tab Profile
  timing_shot timeline-dark --size 1180x760 --theme dark --run --tab Timeline --tab "Instr. Status"
  timing_shot profile-dark --size 1180x760 --theme dark --run --tab Profile
fi
