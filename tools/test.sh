#!/usr/bin/env bash
# Sets up, builds with the sanitizers and runs the whole test suite.
#   tools/test.sh [ctest arguments...]
#   tools/test.sh --plain [ctest arguments...]   the same on the plain build (gcc, build/default)
#   tools/test.sh --thread [ctest arguments...]  the threaded test programs under ThreadSanitizer (build/thread)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
case "${1:-}" in
    --thread)
        shift
        exec bash tools/thread-test.sh "$@"
        ;;
    --plain)
        shift
        bash tools/build.sh
        build_dir="${OSTRANA_BUILD_DIR:-$root/build/default}"
        ;;
    *)
        bash tools/build.sh --sanitize
        build_dir="${OSTRANA_BUILD_DIR:-$root/build/sanitize}"
        ;;
esac

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

cd "$build_dir"
ctest --output-on-failure --timeout 300 -j "${OSTRANA_TEST_JOBS:-$(nproc)}" "$@"
