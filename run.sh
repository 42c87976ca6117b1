#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tervalon with the given
# arguments (script files, each opened in a tab of its own).
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

tv_install_packages
dir="$TV_ROOT/build"
# Only the program and tvrun (the headless runner beside it, which links
# the engine libraries the program has just built) are built; a build folder
# that test.sh set up keeps its tests and benchmarks.
if [ ! -f "$dir/CMakeCache.txt" ]; then
    gen=()
    command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
    cmake -S "$TV_ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DTV_BUILD_TESTS=OFF -DTV_BUILD_BENCH=OFF
fi
cmake --build "$dir" -j "${TV_JOBS:-$(nproc)}" --target tervalon tvrun

exe="$dir/bin/tervalon"
# Without a desktop (no X or Wayland display) the window opens on a virtual
# X server when xvfb-run is there; otherwise say how to get one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    if command -v xvfb-run >/dev/null 2>&1; then
        echo "No display: Tervalon runs on a virtual X server (xvfb-run)." >&2
        exec xvfb-run -a "$exe" "$@"
    fi
    echo "No display to open the window on: start Tervalon from a desktop session," >&2
    echo "or install xvfb (apt-get install xvfb) to run it on a virtual X server." >&2
    exit 1
fi
exec "$exe" "$@"
