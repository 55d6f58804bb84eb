#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the main job: velmora
# itself (its build line and help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
vl="$root/build/cmd/vl/velmora"
"$vl" version
"$vl" --no-color
