#!/usr/bin/env bash
# Configures and builds into build/ (extra CMake options may be passed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Relative paths in ccache's keys, so another clone of the tree reuses the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$root/build" -G Ninja "$@" >/dev/null
cmake --build "$root/build" -j "$(nproc)"
