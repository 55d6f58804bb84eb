#!/usr/bin/env bash
# Builds the test programs whose tests exercise threads (those marked THREADS)
# with ThreadSanitizer and UndefinedBehaviorSanitizer into build-tsan/ and
# runs their tests; any report of either fails its test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# As in build.sh: another clone of the tree reuses what ccache holds.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DVELMORA_TSAN=ON "$@" >/dev/null
cmake --build "$root/build-tsan" -j "$(nproc)" --target threads_tests
cd "$root/build-tsan"
ctest --output-on-failure -j "$(nproc)" --timeout 300 -L threads
