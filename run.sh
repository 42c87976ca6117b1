#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tervalon with the given
# arguments (at most one script file).
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

tv_install_packages
tv_build "$TV_ROOT/build" -DCMAKE_BUILD_TYPE=Release -DTV_BUILD_TESTS=OFF -DTV_BUILD_BENCH=OFF

exe="$TV_ROOT/build/bin/tervalon"
if [ ! -x "$exe" ]; then
    echo "Tervalon has no main window yet: the engine libraries build, but there is no program to start." >&2
    exit 1
fi
exec "$exe" "$@"
