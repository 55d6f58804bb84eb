#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the whole test suite,
# then the tests that exercise threads under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
"$root/scripts/tsan.sh"
