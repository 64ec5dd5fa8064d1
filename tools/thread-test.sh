#!/usr/bin/env bash
# The threaded test programs under ThreadSanitizer: the base library (threads,
# timers), the repository, the calculator and the application (dispatcher,
# engine). Started by `tools/test.sh --thread [ctest arguments...]`.
# Builds them with clang and -fsanitize=thread alone (no fuzzers, no other
# sanitizer) into build/thread, at most 4 compile jobs unless OSTRANA_JOBS
# says otherwise, and runs them through ctest; any report fails its test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
programs=(TorvuBaseLibTests TorvuDataRepositoryLibTests TorvuCalculatorLibTests ostraTests)
OSTRANA_JOBS="${OSTRANA_JOBS:-4}" OSTRANA_BUILD_TARGETS="${programs[*]}" bash tools/build.sh --thread
build_dir="${OSTRANA_BUILD_DIR:-$root/build/thread}"

# Qt's own internals are suppressed (tools/tsan.supp says why, entry by
# entry); our hand-overs through Qt are marked in the code (Threads/ZThreadSanitizer.h).
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/tools/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1:history_size=4:report_signal_unsafe=0}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

cd "$build_dir"
ctest --output-on-failure --timeout 1200 -j "${OSTRANA_TEST_JOBS:-$(nproc)}" \
    -L '^(TorvuBaseLib|TorvuDataRepositoryLib|TorvuCalculatorLib|ostra)$' "$@"
