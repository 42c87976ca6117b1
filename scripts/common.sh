# Shared by run.sh and test.sh: package installation and the build.
# shellcheck shell=bash

TV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

tv_install_packages() {
    local missing=() pkg
    while read -r pkg; do
        pkg="${pkg%%#*}"
        pkg="${pkg//[[:space:]]/}"
        [ -n "$pkg" ] || continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$TV_ROOT/scripts/packages.txt"
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq >/dev/null || { echo "apt-get update failed" >&2; return 1; }
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
        { echo "apt-get install failed for: ${missing[*]}" >&2; return 1; }
}

# tv_build <build-dir> [extra cmake args...]
tv_build() {
    local dir="$1"; shift
    local gen=()
    command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$TV_ROOT" -B "$dir" "${gen[@]}" "$@" || return 1
    else
        cmake "$dir" "$@" >/dev/null || return 1
    fi
    # TV_JOBS caps the parallel compile jobs (several builds sharing one machine).
    cmake --build "$dir" -j "${TV_JOBS:-$(nproc)}" || return 1
}
