#!/usr/bin/env bash
# Installs what is missing, configures and builds.
#   tools/build.sh [--sanitize] [--thread] [--no-tests] [extra cmake -D options...]
# The plain build goes to build/default, the sanitizer build to build/sanitize,
# the ThreadSanitizer build (--thread) to build/thread. OSTRANA_BUILD_TARGETS
# names the targets to build (all unless set).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

sanitize=OFF
thread=OFF
tests=ON
extra=()
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=ON ;;
        --thread) thread=ON ;;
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
elif [ "$thread" = ON ]; then
    build_dir="${OSTRANA_BUILD_DIR:-$root/build/thread}"
else
    build_dir="${OSTRANA_BUILD_DIR:-$root/build/default}"
fi

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi

# The sanitizer build uses clang: its objects carry libFuzzer's coverage hooks,
# so the fuzzers link the same libraries instead of compiling them again.
# The benchmarks are timed in the plain build only.
compilers=()
benchmarks=ON
if [ "$sanitize" = ON ] || [ "$thread" = ON ]; then
    benchmarks=OFF
    if command -v clang++ >/dev/null 2>&1; then
        compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fi
fi

# A build folder configured for another compiler starts afresh; one whose
# compiler stays keeps its generator.
if [ -f "$build_dir/CMakeCache.txt" ]; then
    want="${compilers[1]:-}"; want="${want#-DCMAKE_CXX_COMPILER=}"
    have="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
    if [ -n "$want" ] && [ "$(basename "$have")" != "$want" ]; then
        rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
    else
        generator=()
    fi
fi

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Precompiled headers are cached too.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# At least 5 GB of cache; a larger size set on this machine is kept.
_cache_size="$(ccache --get-config max_size 2>/dev/null || true)"
_cache_gb="${_cache_size%%[.G]*}"
case "$_cache_size" in
    *G) [ "$_cache_gb" -ge 5 ] 2>/dev/null || ccache --max-size=5G >/dev/null 2>&1 || true ;;
    *) ccache --max-size=5G >/dev/null 2>&1 || true ;;
esac

cmake -S "$root" -B "$build_dir" "${generator[@]}" ${compilers[@]+"${compilers[@]}"} \
    -DCMAKE_BUILD_TYPE="${OSTRANA_BUILD_TYPE:-Debug}" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DOSTRANA_SANITIZE="$sanitize" \
    -DOSTRANA_TSAN="$thread" \
    -DOSTRANA_BUILD_TESTS="$tests" \
    -DOSTRANA_BUILD_BENCHMARKS="$benchmarks" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    ${extra[@]+"${extra[@]}"} >/dev/null

targets=()
for target in ${OSTRANA_BUILD_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$build_dir" --parallel "${OSTRANA_JOBS:-$(nproc)}" ${targets[@]+"${targets[@]}"}
# A note of the last build folder, kept only beside the checkout's own build
# folders: a build elsewhere leaves the checkout untouched.
case "$build_dir" in
    "$root"/build/*) echo "$build_dir" > "$root/build/.last" ;;
esac
