#!/usr/bin/env bash
# Installs what is missing, builds the program (and the libraries and the
# crash handler it needs, not the tests or benchmarks) and starts it.
#   tools/run.sh [arguments for the program...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${OSTRANA_BUILD_DIR:-$root/build/default}"

OSTRANA_BUILD_DIR="$build_dir" OSTRANA_BUILD_TARGETS=OstranaProgram bash "$root/tools/build.sh" --no-tests

# Chromium's sandbox refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$build_dir/App/Ostrana/Ostrana" "$@"
