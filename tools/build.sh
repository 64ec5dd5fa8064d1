#!/usr/bin/env bash
# Installs what is missing, configures and builds.
#   tools/build.sh [--sanitize] [--no-tests] [extra cmake -D options...]
# The plain build goes to build/default, the sanitizer build to build/sanitize.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

sanitize=OFF
tests=ON
extra=()
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=ON ;;
        --no-tests) tests=OFF ;;
        *) extra+=("$arg") ;;
    esac
done

missing=()
while read -r pkg; do
    [ -z "$pkg" ] && continue
    case "$pkg" in \#*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done < tools/packages.txt

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$sanitize" = ON ]; then
    build_dir="${OSTRANA_BUILD_DIR:-$root/build/sanitize}"
else
    build_dir="${OSTRANA_BUILD_DIR:-$root/build/default}"
fi

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
if [ -f "$build_dir/CMakeCache.txt" ]; then
    generator=()
fi

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
ccache --max-size=5G >/dev/null 2>&1 || true

cmake -S "$root" -B "$build_dir" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE="${OSTRANA_BUILD_TYPE:-Debug}" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DOSTRANA_SANITIZE="$sanitize" \
    -DOSTRANA_BUILD_TESTS="$tests" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    ${extra[@]+"${extra[@]}"} >/dev/null

cmake --build "$build_dir" --parallel "${OSTRANA_JOBS:-$(nproc)}"
echo "$build_dir" > "$root/build/.last"
