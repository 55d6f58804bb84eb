#!/usr/bin/env bash
# Whole-process figures, each beside a reference timed in the same run and
# printed as a ratio:
#   start-up    velmora --version, version and --help vs a C++ program printing
#               one line through iostreams (built by g++ as it comes, with the
#               shared C++ runtime; velmora has the runtime linked in)
#   listings    velmora workspace list, --json and the table, on a short reply
#               and a large one (100000 records, about 20 MB; or the count
#               given) vs curl of the same request and jq .items; the large
#               reply once plain to both sides and once gzipped by the fake
#               service to both (velmora asks for gzip, curl --compressed);
#               the plain one and one where every team has spent credits
#               (fractions and escapes on every item) on all processors and
#               with both sides pinned to one; and the instructions of both
#               at 10000 records (callgrind) beside curl's
#   memory      peak resident memory of those listings against the reply's
#               size, and of five list commands on hostile replies (a million
#               empty records, one record beside 21 million empty arrays, one
#               60 MB string, one record of 100000 members) against the bound
#               of 128 MiB plus 8 times the reply
# plus the JSON micro-benchmarks on the large reply. Every timing is three
# hyperfine rounds, the middle one in reverse order, and the median of the
# three medians counts. Run by hand after a (release) build:
#
#   bench/run.sh [records]
#
# BUILD=dir measures another build directory; BASELINE=path/to/velmora adds an
# older velmora to the listing and memory runs, for before-and-after figures.
# HOSTILE=0 skips the hostile replies.
#
# It prints what it measured and fails nothing; the tools come from
# scripts/packages.txt (hyperfine, curl, jq).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD:-$root/build}
records=${1:-100000}
vl="$build/cmd/vl/velmora"
fake="$build/tools/fake-service/velmora-fake-service"
micro="$build/bench/json_bench"
base=${BASELINE:-}
for f in "$vl" "$fake" "$micro" ${base:+"$base"}; do
  [ -x "$f" ] || { echo "missing $f: build first (scripts/build.sh)" >&2; exit 1; }
done
for t in hyperfine curl jq /usr/bin/time "${CXX:-g++}"; do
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

# Replies: a short listing and the large one; the large one again with
# every team having spent credits (every item takes the shortest-float and
# escaping paths); both at 10000 records for the instruction counts.
"$micro" --print-workspaces 2 >"$work/reply-small.json"
"$micro" --print-workspaces "$records" >"$work/reply-large.json"
"$micro" --print-workspaces "$records" spent >"$work/reply-spent.json"
"$micro" --print-workspaces 10000 >"$work/reply-10k.json"
"$micro" --print-workspaces 10000 spent >"$work/reply-10k-spent.json"
reply_bytes=$(stat -c %s "$work/reply-large.json")
spent_bytes=$(stat -c %s "$work/reply-spent.json")

# The list commands measured on hostile replies: words, route, and the string
# member each one shows.
commands=("workspace list" "generate list" "upload list" "mirra-id list" "voices list")
routes=(/developer/v2alpha/account/workspaces /developer/v2alpha/jobs /developer/v2alpha/media
        /developer/v2alpha/mirras /developer/v2alpha/reference-elements)
members=(name display_name url name name)
shapes=(empty pad string wide)
declare -A shape_title=([empty]="1000000 empty records" [pad]="one record, 21000000 []" [string]="one 60 MB string"
                        [wide]="one record, 100000 members")

# serve NAME TYPE 'METHOD PATH STATUS @FILE'...: a fake service with those
# routes; sets url_NAME. The fake gzips application/json for a client that
# accepts it; a type with a parameter goes out as it is.
plain="application/json; charset=utf-8"
declare url_small url_large url_gzip url_spent url_10k url_10k_spent
serve() {
  local name=$1 type=$2 args=() r
  shift 2
  for r in "$@"; do args+=(--route "$r"); done
  "$fake" --type "$type" "${args[@]}" >"$work/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    grep -q '^listening on ' "$work/$name.log" 2>/dev/null && break
    sleep 0.05
  done
  printf -v "url_$name" '%s' "$(sed -n 's/^listening on //p' "$work/$name.log")"
}
path=/developer/v2alpha/account/workspaces
serve small "$plain" "GET $path 200 @$work/reply-small.json"
serve large "$plain" "GET $path 200 @$work/reply-large.json"
serve gzip application/json "GET $path 200 @$work/reply-large.json"
serve spent "$plain" "GET $path 200 @$work/reply-spent.json"
serve 10k "$plain" "GET $path 200 @$work/reply-10k.json"
serve 10k_spent "$plain" "GET $path 200 @$work/reply-10k-spent.json"

# curl asks what velmora asks and writes the reply to /dev/null; with
# gzip it says it accepts gzip and decodes the reply, as velmora does.
curl_plain() {
  echo "curl -sS -H 'Authorization: Bearer bench-token' -H 'User-Agent: vl-cli/dev' -o /dev/null $1${2:-$path}"
}
curl_gzip() {
  echo "curl -sS --compressed -H 'Accept-Encoding: gzip' -H 'Authorization: Bearer bench-token'" \
    "-H 'User-Agent: vl-cli/dev' -o /dev/null $1${2:-$path}"
}

if [ "${HOSTILE:-1}" != 0 ]; then
  mkdir "$work/hostile"
  "$here/replies.sh" empty 1000000 >"$work/hostile/empty.json"
  "$here/replies.sh" pad 21000000 >"$work/hostile/pad.json"
  "$here/replies.sh" wide 100000 >"$work/hostile/wide.json"
  for m in $(printf '%s\n' "${members[@]}" | sort -u); do
    "$here/replies.sh" string "$m" 60000000 >"$work/hostile/string-$m.json"
  done
  for shape in "${shapes[@]}"; do
    r=()
    for i in "${!routes[@]}"; do
      file=$work/hostile/$shape.json
      [ "$shape" = string ] && file=$work/hostile/string-${members[$i]}.json
      r+=("GET ${routes[$i]} 200 @$file")
    done
    serve "$shape" "$plain" "${r[@]}"
  done
fi

# A fresh client environment with a token that does not need refreshing and
# a workspace for the commands that need one.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" DO_NOT_TRACK=1 VELMORA_NO_UPDATE_CHECK=1
export VELMORA_WORKSPACE_ID=5b0e3d51-6a8c-4f0e-9a57-2f1c7e9d4b10
mkdir -p "$HOME/.config/velmora"
chmod 700 "$HOME/.config" "$HOME/.config/velmora"
printf '{"auth_version":2,"access_token":"bench-token","refresh_token":"bench-refresh","expires_at":%s}' \
  "$(($(date +%s) + 86400))" >"$HOME/.config/velmora/credentials.json"
chmod 600 "$HOME/.config/velmora/credentials.json"

# A fresh fake service answers its first few dozen large replies several
# times slower than later ones (its allocator has not yet settled on reusing
# the reply's memory), and whichever command came first would pay for that:
# bring every service to its steady pace before anything is timed.
for _ in $(seq 60); do
  eval "$(curl_plain "$url_small")"
  eval "$(curl_plain "$url_large")"
  eval "$(curl_gzip "$url_gzip")"
  eval "$(curl_plain "$url_spent")"
done
if [ "${HOSTILE:-1}" != 0 ]; then
  for shape in "${shapes[@]}"; do
    url_var=url_$shape
    for _ in 1 2 3; do
      for r in "${routes[@]}"; do eval "$(curl_plain "${!url_var}" "$r")"; done
    done
  done
fi

# rounds TAG RUNS WARMUP COMMAND...: three hyperfine rounds, the second in
# reverse order (a few milliseconds drift with the machine's load between the
# halves of one round); med[TAG:i] is the median of command i's three medians
# in seconds, and trio[TAG:i] its three medians. Each round opens with a run
# of the reference program that counts for nothing: on a busy machine the
# first command of a round is measured slower than the same program later on.
declare -A med trio cmds_of cpu
rounds() {
  local tag=$1 runs=$2 warmup=$3 round i order
  shift 3
  local cmds=("$@")
  for round in 1 2 3; do
    order=("${cmds[@]}")
    if [ "$round" = 2 ]; then
      order=()
      for ((i = ${#cmds[@]} - 1; i >= 0; i--)); do order+=("${cmds[$i]}"); done
    fi
    hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$work/run-$tag-$round.json" \
      "$work/hello --settle" "${order[@]}"
  done
  for i in "${!cmds[@]}"; do
    cmds_of[$tag:$i]=${cmds[$i]}
    trio[$tag:$i]=$(for round in 1 2 3; do
      jq -r --arg c "${cmds[$i]}" '.results[] | select(.command == $c) | .median' "$work/run-$tag-$round.json"
    done | sort -g | tr '\n' ' ')
    med[$tag:$i]=$(echo "${trio[$tag:$i]}" | awk '{ print $2 }')
    cpu[$tag:$i]=$(for round in 1 2 3; do
      jq -r --arg c "${cmds[$i]}" '.results[] | select(.command == $c) | .user + .system' "$work/run-$tag-$round.json"
    done | sort -g | sed -n 2p)
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
# per_reply KIB [BYTES]: a peak size against the reply's
per_reply() { awk -v k="$1" -v b="${2:-$reply_bytes}" 'BEGIN { printf "%.2f", k * 1024 / b }'; }
# vs TAG I J: "ratio  (a vs b)" of commands I and J of a rounds run
vs() { echo "$(ratio "${med[$1:$2]}" "${med[$1:$3]}")  ($(ms "${med[$1:$2]}") vs $(ms "${med[$1:$3]}"))"; }
# vs_cpu TAG I J: the same for processor time (user and system). On a busy
# machine a short process waits for a processor longer than it runs, and
# wall times swing with the load; the processor time a process takes does not.
vs_cpu() { echo "$(ratio "${cpu[$1:$2]}" "${cpu[$1:$3]}")  ($(ms "${cpu[$1:$2]}") vs $(ms "${cpu[$1:$3]}"))"; }
# per_round TAG I J: the ratio of commands I and J in each round
per_round() {
  local round a b out=()
  for round in 1 2 3; do
    a=$(jq -r --arg c "${cmds_of[$1:$2]}" '.results[] | select(.command == $c) | .median' "$work/run-$1-$round.json")
    b=$(jq -r --arg c "${cmds_of[$1:$3]}" '.results[] | select(.command == $c) | .median' "$work/run-$1-$round.json")
    out+=("$(ratio "$a" "$b")")
  done
  echo "${out[*]}"
}

# Figures taken on a busy machine drift: say how busy it was.
echo "== $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "== start-up"
rounds version 200 20 "$work/hello" "$vl --version" "$vl version" "$vl --help"
# Counts that do not drift with the machine's load, beside those times: page
# faults (the fewest of five runs), relocations the loader applies, and the
# instructions executed where valgrind is at hand.
fewest_faults() {
  local n best=
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %R -o "$work/faults" "$@" >/dev/null 2>&1 || true
    n=$(tail -1 "$work/faults")
    if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
  done
  echo "$best"
}
relocations() { readelf -r -W "$1" | grep -c ' R_X86_64_\| R_AARCH64_' || true; }
instructions() {
  command -v valgrind >/dev/null || { echo "-"; return; }
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
startup_counts=()
for c in "$work/hello" "$vl --version" ${base:+"$base --version"}; do
  read -ra words <<<"$c"
  startup_counts+=("$(printf '%-40s page faults %5s  RELA entries %6s  instructions %10s' "$(basename "${words[0]}") ${words[*]:1}" \
    "$(fewest_faults "${words[@]}")" "$(relocations "${words[0]}")" "$(instructions "${words[@]}")")")
done
printf '%s\n' "${startup_counts[@]}"

echo "== short listing, plain"
VELMORA_API_URL=$url_small rounds small 40 3 "$(curl_plain "$url_small")" "$vl workspace list"

echo "== large listing ($records records, $reply_bytes bytes), plain to both"
large=("$(curl_plain "$url_large")" "$vl workspace list --json" "$vl workspace list" "jq .items $work/reply-large.json")
[ -n "$base" ] && large+=("$base workspace list --json" "$base workspace list")
VELMORA_API_URL=$url_large rounds large 10 2 "${large[@]}"

echo "== the same on one processor: both sides pinned to processor 0"
one=("taskset -c 0 $(curl_plain "$url_large")" "taskset -c 0 $vl workspace list --json" "taskset -c 0 $vl workspace list")
VELMORA_API_URL=$url_large rounds large1 10 2 "${one[@]}"

echo "== the listing where every team has spent credits ($spent_bytes bytes): all processors, then one"
VELMORA_API_URL=$url_spent rounds spent 10 2 "$(curl_plain "$url_spent")" "$vl workspace list --json" "$vl workspace list"
VELMORA_API_URL=$url_spent rounds spent1 10 2 "taskset -c 0 $(curl_plain "$url_spent")" \
  "taskset -c 0 $vl workspace list --json" "taskset -c 0 $vl workspace list"

# Instructions of the 10000-record replies (callgrind: they do not drift with
# the machine's load), velmora beside curl.
declare -A ins
for r in 10k 10k_spent; do
  url_var=url_$r
  ins[$r:curl]=$(instructions curl -sS -H "Authorization: Bearer bench-token" -H "User-Agent: vl-cli/dev" -o /dev/null \
    "${!url_var}$path")
  ins[$r:json]=$(VELMORA_API_URL=${!url_var} instructions "$vl" workspace list --json)
  ins[$r:table]=$(VELMORA_API_URL=${!url_var} instructions "$vl" workspace list)
done

echo "== the same listing gzipped on the fly by the fake service, to both"
gzipped=("$(curl_gzip "$url_gzip")" "$vl workspace list --json" "$vl workspace list")
[ -n "$base" ] && gzipped+=("$base workspace list --json" "$base workspace list")
VELMORA_API_URL=$url_gzip rounds gzip 10 2 "${gzipped[@]}"

# peak URL VELMORA WORDS...: the largest of three peak resident sizes in KiB
peak() {
  local url=$1 bin=$2 top=0 kb
  shift 2
  for _ in 1 2 3; do
    VELMORA_API_URL=$url /usr/bin/time -f %M -o "$work/peak" "$bin" "$@" >/dev/null 2>&1 || true
    kb=$(tail -1 "$work/peak")
    [ "$kb" -gt "$top" ] && top=$kb
  done
  echo "$top"
}
echo "== peak memory of the large listing (largest of 3 runs)"
declare -A mem
for who in vl ${base:+base}; do
  bin=$vl
  [ "$who" = base ] && bin=$base
  mem[$who:json]=$(peak "$url_large" "$bin" workspace list --json)
  mem[$who:table]=$(peak "$url_large" "$bin" workspace list)
  mem[$who:gzip]=$(peak "$url_gzip" "$bin" workspace list --json)
  echo "$who: --json $(mib "${mem[$who:json]}"), table $(mib "${mem[$who:table]}"), --json gzipped $(mib "${mem[$who:gzip]}")"
done
# What a process holds whatever the reply (its code and libraries, libcurl and
# the TLS libraries loaded and set up) is the peak of the short listing; the
# large listing's peak above it is what the reply itself costs, and what the
# target of 1.5 times the reply is set against: the reply is held once (a
# reply that does not decode prints nothing), so a peak with the libraries
# counted in cannot come under the reply plus their 14 MiB.
mem[vl:short]=$(peak "$url_small" "$vl" workspace list --json)
mem[curl:short]=$(for _ in 1 2 3; do
  eval "/usr/bin/time -f %M -o $work/peak $(curl_plain "$url_small")" >/dev/null 2>&1 || true
  tail -1 "$work/peak"
done | sort -n | tail -1)
echo "short listing: velmora --json $(mib "${mem[vl:short]}"), curl $(mib "${mem[curl:short]}")"

hostile_lines=()
if [ "${HOSTILE:-1}" != 0 ]; then
  echo "== hostile replies: peak memory and wall time of one run each"
  # Each run may use at most 8 GiB of address space, so a runaway ends in an
  # allocation failure instead of taking the machine.
  header=$(printf '%-28s %-15s %-7s %-9s %12s %11s %9s %8s %6s %-4s %s' shape command form velmora reply peak \
    "peak/reply" bound wall exit error)
  echo "$header"
  for shape in "${shapes[@]}"; do
    url_var=url_$shape
    for i in "${!commands[@]}"; do
      file=$work/hostile/$shape.json
      [ "$shape" = string ] && file=$work/hostile/string-${members[$i]}.json
      bytes=$(stat -c %s "$file")
      bound=$((128 * 1024 + 8 * bytes / 1024))
      for form in json table; do
        for who in vl ${base:+base}; do
          bin=$vl
          [ "$who" = base ] && bin=$base
          read -ra words <<<"${commands[$i]}"
          [ "$form" = json ] && words+=(--json)
          code=0
          (ulimit -v $((8 * 1024 * 1024))
           VELMORA_API_URL=${!url_var} exec /usr/bin/time -f '%M %e' -o "$work/peak" "$bin" "${words[@]}" \
             >/dev/null 2>"$work/hostile.err") || code=$?
          read -r kb wall < <(tail -1 "$work/peak")
          verdict=within
          [ "$kb" -gt "$bound" ] && verdict=OVER
          note=
          [ "$code" != 0 ] && note=$(head -c 70 "$work/hostile.err" | head -1)
          line=$(printf '%-28s %-15s %-7s %-9s %12s %11s %9s %8s %6s %-4s %s' "${shape_title[$shape]}" "${commands[$i]}" \
            "$form" "$who" "$bytes" "$(mib "$kb")" "$(per_reply "$kb" "$bytes")" "$verdict" "${wall}s" "$code" "$note")
          echo "$line"
          hostile_lines+=("$line")
        done
      done
    done
  done
fi

echo "== JSON micro-benchmarks on the large reply"
VELMORA_BENCH_DOC="$work/reply-large.json" "$micro" --benchmark_format=json \
  --benchmark_filter='ReadDocument|ReadValueTree|DecodeRecords$|WriteRecords' >"$work/micro.json"
jq -r '.benchmarks[] | "\(.name): \(.real_time | floor) ms, \(.bytes_per_second / 1e6 | floor) MB/s"' "$work/micro.json"
reader=$(jq -r '.benchmarks[] | select(.name == "ReadDocument") | .bytes_per_second / 1e6 | floor' "$work/micro.json")

row() { printf '%-52s %s\n' "$1" "$2"; }
echo
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "== ratios (each against a reference timed in the same run; medians of three rounds)"
row "velmora --version / iostreams program:" "$(vs version 1 0); rounds: $(per_round version 1 0); target <= 1.15"
row "velmora version / iostreams program:" "$(vs version 2 0)"
row "velmora --help / iostreams program:" "$(vs version 3 0)"
row "  processor time, --version / iostreams program:" "$(vs_cpu version 1 0)"
row "  processor time, version / iostreams program:" "$(vs_cpu version 2 0)"
row "  processor time, --help / iostreams program:" "$(vs_cpu version 3 0)"
printf '  %s\n' "${startup_counts[@]}"
row "workspace list / curl, short reply, plain:" "$(vs small 1 0)"
row "workspace list --json / curl, large reply, plain:" "$(vs large 1 0); target <= 2.5"
row "workspace list (table) / curl, large reply, plain:" "$(vs large 2 0); target <= 2.5"
row "  processor time, --json / curl:" "$(vs_cpu large 1 0)"
row "  processor time, table / curl:" "$(vs_cpu large 2 0)"
row "workspace list --json / curl, one processor:" "$(vs large1 1 0); target <= 4"
row "workspace list (table) / curl, one processor:" "$(vs large1 2 0); target <= 4"
row "spent credits: --json / curl, all processors:" "$(vs spent 1 0); target <= 2.5"
row "spent credits: table / curl, all processors:" "$(vs spent 2 0); target <= 2.5"
row "spent credits: --json / curl, one processor:" "$(vs spent1 1 0); target <= 4"
row "spent credits: table / curl, one processor:" "$(vs spent1 2 0); target <= 4"
for r in 10k 10k_spent; do
  row "instructions, $r records: --json, table, curl:" \
    "${ins[$r:json]}, ${ins[$r:table]}, ${ins[$r:curl]}; target <= 60 M each"
done
row "workspace list --json / jq .items:" "$(vs large 1 3)"
row "workspace list --json / curl, large reply, gzip:" "$(vs gzip 1 0)"
row "workspace list (table) / curl, large reply, gzip:" "$(vs gzip 2 0)"
row "peak memory / reply size, --json, plain:" \
  "$(per_reply "${mem[vl:json]}")  ($(mib "${mem[vl:json]}") for $reply_bytes bytes)"
row "peak memory / reply size, table, plain:" "$(per_reply "${mem[vl:table]}")  ($(mib "${mem[vl:table]}"))"
row "peak memory / reply size, --json, gzip:" "$(per_reply "${mem[vl:gzip]}")  ($(mib "${mem[vl:gzip]}"))"
row "peak memory of a short listing (velmora, curl):" "$(mib "${mem[vl:short]}"), $(mib "${mem[curl:short]}")"
row "  peak above it / reply size, --json, plain:" \
  "$(per_reply $((mem[vl:json] - mem[vl:short])))  ($(mib $((mem[vl:json] - mem[vl:short]))); target <= 1.5)"
row "  peak above it / reply size, table, plain:" \
  "$(per_reply $((mem[vl:table] - mem[vl:short])))  ($(mib $((mem[vl:table] - mem[vl:short]))))"
row "JSON reader (Document) on the large reply:" "$reader MB/s"
if [ -n "$base" ]; then
  row "baseline / this, --json, plain:" "$(vs large 4 1)"
  row "baseline / this, table, plain:" "$(vs large 5 2)"
  row "baseline / this, --json, gzip:" "$(vs gzip 3 1)"
  row "baseline / this, table, gzip:" "$(vs gzip 4 2)"
  row "baseline peak memory / reply size, --json, plain:" \
    "$(per_reply "${mem[base:json]}")  ($(mib "${mem[base:json]}"))"
  row "baseline peak memory / reply size, table, plain:" \
    "$(per_reply "${mem[base:table]}")  ($(mib "${mem[base:table]}"))"
fi
if [ ${#hostile_lines[@]} -gt 0 ]; then
  echo
  echo "== hostile replies (bound: 128 MiB plus 8 times the reply)"
  printf '%s\n' "$header" "${hostile_lines[@]}"
fi
