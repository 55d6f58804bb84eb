#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the main job: velmora's
# build line and help, then a session against the local fake service (no real
# service is reachable from here): a token about to expire is refreshed at the
# fake identity provider, printed, the billing workspaces are listed, one is
# selected and shown, and the user logs out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
vl="$root/build/cmd/vl/velmora"
fake="$root/build/tools/fake-service/velmora-fake-service"

"$vl" version
"$vl" --no-color </dev/null | cat

work=$(mktemp -d)
fake_pid=""
cleanup() {
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo '{"access_token":"demo-refreshed-token","expires_in":3600,"token_type":"Bearer"}' >"$work/token.json"
cat >"$work/workspaces.json" <<'JSON'
{"items":[
 {"id":"6b1c0e0a-1111-4222-8333-944445555666","name":null,"plan_type":"alpha","credits":12.3,"is_selected":true,"type":"personal","user_role":"owner"},
 {"id":"0f5e2d3c-2222-4333-8444-955556666777","name":"Studio Team","plan_type":"bravo","credits":250,"is_selected":false,"type":"team","user_role":"member"}
]}
JSON
"$fake" --route "POST /oauth/token 200 @$work/token.json" \
  --route "GET /developer/v2alpha/account/workspaces 200 @$work/workspaces.json" >"$work/fake.log" 2>&1 &
fake_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/fake.log" 2>/dev/null && break
  sleep 0.05
done
url=$(sed -n 's/^listening on //p' "$work/fake.log")
echo "fake service: $url"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export VELMORA_OAUTH_TOKEN_URL="$url/oauth/token" DO_NOT_TRACK=1 VELMORA_NO_UPDATE_CHECK=1
mkdir -p -m 700 "$HOME/.config/velmora"
expires=$(( $(date +%s) + 30 ))
printf '{"auth_version":2,"access_token":"demo-old-token","refresh_token":"demo-refresh","expires_at":%s}' \
  "$expires" >"$HOME/.config/velmora/credentials.json"
chmod 600 "$HOME/.config/velmora/credentials.json"

echo "\$ velmora auth token   # expires in 30 s: refreshed first"
"$vl" auth token
echo "\$ velmora auth token   # fresh now: no request"
"$vl" auth token
export VELMORA_API_URL="$url"
echo "\$ velmora workspace list"
"$vl" workspace list
echo "\$ velmora workspace set 0f5e2d3c-2222-4333-8444-955556666777"
"$vl" workspace set 0f5e2d3c-2222-4333-8444-955556666777
echo "\$ velmora workspace status"
"$vl" workspace status
echo "\$ velmora auth logout"
"$vl" auth logout
echo "\$ velmora auth token"
"$vl" auth token || echo "(exit code $?)"
echo "--- requests the fake service received:"
cat "$work/fake.log"
