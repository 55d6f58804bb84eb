#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the main job: velmora's
# build line and help, then a session against the local fake service (no real
# service is reachable from here): a token about to expire is refreshed at the
# fake identity provider, printed, the billing workspaces are listed, one is
# selected and shown, a local image is uploaded and a generation created from
# it and awaited, and the user logs out.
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
# The generation: the model's record, an upload slot whose presigned address
# points back at the fake, the creation, and a job that is queued, then in
# progress, then done.
media=3c9e1f20-7a4b-4d5e-8f60-1a2b3c4d5e6f
job=5d0c7a1e-3b2f-4c6d-9e8f-7a6b5c4d3e2f
cat >"$work/model.json" <<'JSON'
{"job_type":"nano_banana_2","display_name":"Nano Banana 2","type":"image","label":"model",
 "json_schema":{"type":"object","required":["prompt"],"properties":{
   "prompt":{"type":"string"},
   "aspect_ratio":{"type":"string","enum":["1:1","16:9","9:16"],"default":"1:1"},
   "input_images":{"type":"array","items":{"type":"object"}}}},
 "rules":[{"cel":"size(params.input_images) <= 4","message":"At most 4 input images."}]}
JSON
echo "{\"content_type\":\"image/png\",\"id\":\"$media\",\"type\":\"image\",\"upload_url\":\"{{base_url}}/storage/$media?signature=demo\",\"url\":\"{{base_url}}/cdn/$media.png\"}" >"$work/slot.json"
echo "{\"id\":\"$media\",\"status\":\"uploaded\"}" >"$work/confirm.json"
echo "{\"id\":\"$job\",\"credits\":4,\"job_type\":\"nano_banana_2\"}" >"$work/created.json"
for status in queued in_progress completed; do
  echo "{\"id\":\"$job\",\"status\":\"$status\",\"job_type\":\"nano_banana_2\",\"display_name\":\"Nano Banana 2\",\"result_url\":\"https://cdn.velmora.invalid/$job.png\"}" >"$work/job-$status.json"
done
printf 'demo image bytes\n' >"$work/photo.png"

"$fake" --route "POST /oauth/token 200 @$work/token.json" \
  --route "GET /developer/v2alpha/account/workspaces 200 @$work/workspaces.json" \
  --route "GET /developer/v2alpha/job_types/nano_banana_2 200 @$work/model.json" \
  --route "POST /developer/v2alpha/media 200 @$work/slot.json" \
  --route "PUT /storage/$media 200" \
  --route "POST /developer/v2alpha/media/$media/confirm 200 @$work/confirm.json" \
  --route "GET /developer/v2alpha/jobs/$media 404 {\"detail\":\"Job not found\"}" \
  --route "POST /developer/v2alpha/images/nano_banana_2/generations 200 @$work/created.json" \
  --route "GET /developer/v2alpha/jobs/$job 200 @$work/job-queued.json" \
  --route "GET /developer/v2alpha/jobs/$job 200 @$work/job-in_progress.json" \
  --route "GET /developer/v2alpha/jobs/$job 200 @$work/job-completed.json" >"$work/fake.log" 2>&1 &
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
echo "\$ velmora generate create nano_banana_2 --prompt \"studio product photo\" --image ./photo.png --wait --wait-interval 1s"
(cd "$work" && "$vl" generate create nano_banana_2 --prompt "studio product photo" --image ./photo.png \
  --wait --wait-interval 1s </dev/null)
echo "\$ velmora auth logout"
"$vl" auth logout
echo "\$ velmora auth token"
"$vl" auth token || echo "(exit code $?)"
echo "--- requests the fake service received:"
cat "$work/fake.log"
