#!/usr/bin/env bash
# Uploads a 1 GiB file through the SDK and with `curl -T` to the same loopback
# server, side by side (peak resident memory and wall time, with the ratio),
# then waits for a job that completes at its 20th poll and prints how many
# connections the polls used. Run by hand after a build:
#   bench/upload.sh [build-dir]      (SIZE_MIB=256 for a smaller file)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool=$build/bench/velmora-upload-bench
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-5}
for cmd in hyperfine curl /usr/bin/time python3; do
  command -v "$cmd" >/dev/null || { echo "needs $cmd" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }

tmp=$(mktemp -d)
server=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server" ] && wait "$server" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

file=$tmp/upload.bin
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file"

# The server runs until its standard input (fd 3 here) closes.
mkfifo "$tmp/in"
"$tool" serve <"$tmp/in" >"$tmp/port" &
server=$!
exec 3>"$tmp/in"
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
port=$(head -1 "$tmp/port")
base=http://127.0.0.1:$port

sdk_cmd="$tool upload $base/qel $file"
curl_cmd="curl -sS -f -T $file -o /dev/null $base/bucket/obj?X-Sig=bench"

/usr/bin/time -f %M -o "$tmp/rss_sdk" $sdk_cmd
/usr/bin/time -f %M -o "$tmp/rss_curl" $curl_cmd

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$tmp/times.json" \
  -n "curl -T" "$curl_cmd" -n "sdk UploadFile" "$sdk_cmd" >"$tmp/hyperfine.txt"

python3 - "$tmp" "$size_mib" <<'PY'
import json, sys
tmp, size = sys.argv[1], int(sys.argv[2])
runs = {r["command"]: r for r in json.load(open(f"{tmp}/times.json"))["results"]}
curl, sdk = runs["curl -T"], runs["sdk UploadFile"]
rss = {k: int(open(f"{tmp}/rss_{k}").read().split()[-1]) / 1024 for k in ("sdk", "curl")}
print(f"upload of {size} MiB to a loopback server, {len(sdk['times'])} runs each")
for name, r in (("curl -T", curl), ("sdk UploadFile", sdk)):
    print(f"  {name:15} mean {r['mean']:.3f} s  (min {r['min']:.3f}, max {r['max']:.3f}, sd {r['stddev']:.3f})")
print(f"  wall time ratio sdk / curl: {sdk['mean'] / curl['mean']:.3f} (limit 1.10)")
print(f"  peak resident memory: sdk {rss['sdk']:.1f} MiB (limit 64), curl {rss['curl']:.1f} MiB")
PY

echo "job wait of 20 polls at 20 ms:"
"$tool" poll "$base/qel" "$base/stats"
