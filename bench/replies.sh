#!/usr/bin/env bash
# Writes a hostile list reply to standard output, for bench/run.sh:
#
#   bench/replies.sh empty N            {"items":[{},{},...]}, N empty records
#   bench/replies.sh pad N              {"items":[{}],"pad":[[],[],...]}, one record
#                                       and N empty arrays beside the items
#   bench/replies.sh nest N             {"items":[{}],"pad":[...]}, N arrays each 500
#                                       deep: [[...[0]...]]
#   bench/replies.sh string MEMBER N    one record whose MEMBER is a string of N bytes
#   bench/replies.sh wide N             one record of N distinct members
#
# Each is valid JSON that a list command decodes; what it costs is the point.
set -euo pipefail
usage() { echo "usage: bench/replies.sh empty N | pad N | nest N | string MEMBER N | wide N" >&2; exit 2; }
[ $# -ge 2 ] || usage
case $1 in
  empty)
    awk -v n="$2" 'BEGIN { printf "{\"items\":["; for (i = 0; i < n; i++) printf "%s{}", (i ? "," : ""); printf "]}" }'
    ;;
  pad)
    awk -v n="$2" 'BEGIN { printf "{\"items\":[{}],\"pad\":["; for (i = 0; i < n; i++) printf "%s[]", (i ? "," : ""); printf "]}" }'
    ;;
  nest)
    awk -v n="$2" 'BEGIN {
      x = "0"; for (d = 0; d < 500; d++) x = "[" x "]"
      printf "{\"items\":[{}],\"pad\":["; for (i = 0; i < n; i++) printf "%s%s", (i ? "," : ""), x; printf "]}" }'
    ;;
  string)
    [ $# -ge 3 ] || usage
    printf '{"items":[{"%s":"' "$2"
    head -c "$3" /dev/zero | tr '\0' x
    printf '"}]}'
    ;;
  wide)
    awk -v n="$2" 'BEGIN { printf "{\"items\":[{"; for (i = 0; i < n; i++) printf "%s\"member%d\":%d", (i ? "," : ""), i, i; printf "}]}" }'
    ;;
  *) usage ;;
esac
