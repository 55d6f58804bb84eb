#!/usr/bin/env bash
# Whole-process figures, each beside a reference timed in the same hyperfine
# run, printed as ratios:
#   velmora --version                 vs a C++ program printing one line through
#                                        iostreams (both link libstdc++ dynamically),
#                                        three rounds in alternating order
#   velmora workspace list            vs curl of the same request at the fake service
#   velmora workspace list --json     vs curl of the same request and jq .items,
#     on a large reply (100000 records, about 20 MB; or the count given),
#     served as it is and gzipped on the fly (velmora asks for gzip)
# and that last command's peak memory against the reply's size, plus the JSON
# micro-benchmarks on the same reply. Run by hand after a build:
#
#   bench/run.sh [records]
#
# BUILD=dir measures another build directory; BASELINE=path/to/velmora adds an
# older velmora to the large-listing runs, for before-and-after figures.
#
# It prints what it measured and fails nothing; the tools come from
# scripts/packages.txt (hyperfine, curl, jq).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
records=${1:-100000}
vl="$build/cmd/vl/velmora"
fake="$build/tools/fake-service/velmora-fake-service"
micro="$build/bench/json_bench"
for f in "$vl" "$fake" "$micro"; do
  [ -x "$f" ] || { echo "missing $f: build first (scripts/build.sh)" >&2; exit 1; }
done
for t in hyperfine curl jq "${CXX:-g++}"; do
  command -v "$t" >/dev/null || { echo "missing $t: run scripts/setup.sh" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The reference program for start-up.
printf '#include <iostream>\nint main() { std::cout << "velmora version dev" << std::endl; }\n' >"$work/hello.cpp"
"${CXX:-g++}" -O2 -o "$work/hello" "$work/hello.cpp"

# Replies: a short listing and the large one.
"$micro" --print-workspaces 2 >"$work/reply-small.json"
"$micro" --print-workspaces "$records" >"$work/reply-large.json"
reply_bytes=$(stat -c %s "$work/reply-large.json")

serve() {  # serve NAME FILE [TYPE]: starts a fake service for the listing, sets url_NAME
  "$fake" --type "${3:-application/json}" --route "GET /developer/v2alpha/account/workspaces 200 @$2" \
    >"$work/$1.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    grep -q '^listening on ' "$work/$1.log" 2>/dev/null && break
    sleep 0.05
  done
  printf -v "url_$1" '%s' "$(sed -n 's/^listening on //p' "$work/$1.log")"
}
serve small "$work/reply-small.json"
# The fake service gzips application/json for a client that accepts it, as
# velmora does; with a parameter in the type it sends the reply as it is.
serve large "$work/reply-large.json" "application/json; charset=utf-8"
serve gzip "$work/reply-large.json"
path=/developer/v2alpha/account/workspaces

# A fresh client environment with a token that does not need refreshing.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" DO_NOT_TRACK=1 VELMORA_NO_UPDATE_CHECK=1
mkdir -p -m 700 "$HOME/.config/velmora"
printf '{"auth_version":2,"access_token":"bench-token","refresh_token":"bench-refresh","expires_at":%s}' \
  "$(($(date +%s) + 86400))" >"$HOME/.config/velmora/credentials.json"
chmod 600 "$HOME/.config/velmora/credentials.json"

# curl sends what velmora sends (gzip accepted, the reply decoded) and
# writes the reply to /dev/null.
curl_cmd() {
  echo "curl -sS --compressed -H 'Accept-Encoding: gzip' -H 'Authorization: Bearer bench-token'" \
    "-H 'User-Agent: vl-cli/dev' -o /dev/null $1$path"
}

# The fake service answers its first few dozen large replies several times
# slower than later ones (its allocator has not yet settled on reusing the
# reply's memory); whichever command came first would pay for that. Bring
# every service to its steady pace before anything is timed.
for url in "$url_small" "$url_large" "$url_gzip"; do
  for _ in $(seq 60); do eval "$(curl_cmd "$url")"; done
done

mean() { jq -r ".results[$2].mean" "$work/run-$1.json"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a * 1000 }'; }

echo "== start-up"
# Three rounds in alternating order, as a few milliseconds drift with the
# machine's load between the two halves of one round; medians of each, and
# the median round counts.
version_ratios=()
for round in 1 2 3; do
  if [ "$round" = 2 ]; then pair=("$vl --version" "$work/hello"); else pair=("$work/hello" "$vl --version"); fi
  hyperfine -N --style basic --warmup 20 --runs 200 --export-json "$work/run-version-$round.json" "${pair[@]}"
  a=$(jq -r '.results[] | select(.command | endswith("--version")) | .median' "$work/run-version-$round.json")
  b=$(jq -r '.results[] | select(.command | endswith("--version") | not) | .median' "$work/run-version-$round.json")
  version_ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f %.1f %.1f", a / b, a * 1000, b * 1000 }')")
done
version_median=$(printf '%s\n' "${version_ratios[@]}" | sort -n | sed -n 2p)

echo "== short listing"
VELMORA_API_URL=$url_small hyperfine -N --style basic --warmup 3 --runs 40 --export-json "$work/run-small.json" \
  "$(curl_cmd "$url_small")" "$vl workspace list"

echo "== large listing ($records records, $reply_bytes bytes), sent as it is"
VELMORA_API_URL=$url_large hyperfine -N --style basic --warmup 2 --runs 10 --export-json "$work/run-large.json" \
  "$(curl_cmd "$url_large")" "$vl workspace list --json" "jq .items $work/reply-large.json" \
  ${BASELINE:+"$BASELINE workspace list --json"}

echo "== the same listing gzipped on the fly by the fake service"
VELMORA_API_URL=$url_gzip hyperfine -N --style basic --warmup 2 --runs 10 --export-json "$work/run-gzip.json" \
  "$(curl_cmd "$url_gzip")" "$vl workspace list --json" ${BASELINE:+"$BASELINE workspace list --json"}

echo "== peak memory of velmora workspace list --json (3 runs each)"
peak_of() {  # peak_of URL [velmora]
  local peak=0 kb
  for _ in 1 2 3; do
    kb=$(VELMORA_API_URL=$1 /usr/bin/time -f %M "${2:-$vl}" workspace list --json 2>&1 >/dev/null | tail -1)
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$peak"
}
peak=$(peak_of "$url_large")
peak_gzip=$(peak_of "$url_gzip")
echo "maximum resident set size: $peak KiB as it is, $peak_gzip KiB gzipped"
if [ -n "${BASELINE:-}" ]; then
  echo "baseline: $(peak_of "$url_large" "$BASELINE") KiB as it is, $(peak_of "$url_gzip" "$BASELINE") KiB gzipped"
fi

echo "== JSON micro-benchmarks on the same reply"
VELMORA_BENCH_DOC="$work/reply-large.json" "$micro" --benchmark_format=json \
  --benchmark_filter='ReadDocument|ReadValueTree|DecodeRecords$|WriteRecords' >"$work/micro.json"
jq -r '.benchmarks[] | "\(.name): \(.real_time | floor) ms, \(.bytes_per_second / 1e6 | floor) MB/s"' "$work/micro.json"
reader=$(jq -r '.benchmarks[] | select(.name == "ReadDocument") | .bytes_per_second / 1e6 | floor' "$work/micro.json")

echo
echo "== ratios (each against a reference timed in the same run)"
printf '%-58s %s\n' \
  "velmora --version / iostreams program:" \
  "$(echo "$version_median" | awk '{ printf "%s  (%s ms vs %s ms", $1, $2, $3 }'); rounds: $(printf '%s ' "${version_ratios[@]}" | awk '{ for (i = 1; i <= NF; i += 3) printf "%s%s", (i > 1 ? ", " : ""), $i }'); target <= 1.2)"
printf '%-58s %s\n' \
  "workspace list / curl, short reply:" \
  "$(ratio "$(mean small 1)" "$(mean small 0)")  ($(ms "$(mean small 1)") vs $(ms "$(mean small 0)"))"
printf '%-58s %s\n' \
  "workspace list --json / curl, large reply:" \
  "$(ratio "$(mean large 1)" "$(mean large 0)")  ($(ms "$(mean large 1)") vs $(ms "$(mean large 0)"); target <= 2)"
printf '%-58s %s\n' \
  "workspace list --json / jq .items, large reply:" \
  "$(ratio "$(mean large 1)" "$(mean large 2)")  ($(ms "$(mean large 2)") for jq; target <= 0.5)"
printf '%-58s %s\n' \
  "workspace list --json / curl, large reply gzipped:" \
  "$(ratio "$(mean gzip 1)" "$(mean gzip 0)")  ($(ms "$(mean gzip 1)") vs $(ms "$(mean gzip 0)"))"
printf '%-58s %s\n' \
  "workspace list --json gzipped / jq .items:" \
  "$(ratio "$(mean gzip 1)" "$(mean large 2)")  (jq from the first run)"
printf '%-58s %s\n' \
  "peak memory / reply size:" \
  "$(ratio "$((peak * 1024))" "$reply_bytes")  ($peak KiB for $reply_bytes bytes; target <= 3)"
printf '%-58s %s\n' \
  "peak memory / reply size, gzipped:" \
  "$(ratio "$((peak_gzip * 1024))" "$reply_bytes")  ($peak_gzip KiB)"
printf '%-58s %s\n' "JSON reader (Document) on the reply:" "$reader MB/s (target >= 300)"
if [ -n "${BASELINE:-}" ]; then
  printf '%-58s %s\n' "baseline workspace list --json / this one:" \
    "$(ratio "$(mean large 3)" "$(mean large 1)") as it is, $(ratio "$(mean gzip 2)" "$(mean gzip 1)") gzipped"
fi
