#!/usr/bin/env bash
# Runs one fuzzer as ctest's entry. LeakSanitizer's own stop-the-world tracer
# now and then crashes while threads come and go ("Tracer caught signal",
# "LeakSanitizer has encountered a fatal error"): that is no finding of the
# fuzzer, so such a run is made once more; any other failure stands.
#   run_fuzzer.sh <artifact folder> <fuzzer> [arguments...]
set -uo pipefail
artifacts="$1"
shift
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for attempt in 1 2; do
    "$@" > >(tee "$log") 2>&1
    status=$?
    wait
    [ "$status" -eq 0 ] && exit 0
    if [ "$attempt" -eq 1 ] && grep -q "LeakSanitizer has encountered a fatal error" "$log" \
        && grep -q "^Tracer caught signal" "$log"; then
        echo "The leak checker's tracer crashed (no finding of the fuzzer): running once more."
        # The empty input the crash was filed under.
        rm -f "$artifacts"/crash-da39a3ee5e6b4b0d3255bfef95601890afd80709
        continue
    fi
    exit "$status"
done
