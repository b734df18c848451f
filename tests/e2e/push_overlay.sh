#!/usr/bin/env bash
# Push notifications on a real local overlay network (Headscale + DERP in a
# private network namespace): a phone registers through the admin port with a
# Blue Iris viewer's login, the fake Blue Iris raises alerts, the peer
# "velquor-push" receives the notifications (a second peer that only claims
# that host name gets nothing), and a token the push server reports dead is
# forgotten in push.json.
#   bash tests/e2e/push_overlay.sh <build-dir>
set -euo pipefail

build=$(cd "${1:?usage: push_overlay.sh <build-dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

. "$here/lib/overlay_lib.sh"
[ "${OVERLAY_INNER:-}" = 1 ] || run_on_testnet push_overlay "$0" "$build"

work=$TESTNET_DIR
hs=$TESTNET_HEADSCALE
peer=$build/tests/overlay_peer
stop_on_exit

token=0123456789abcdef0123456789ABCDEF
user=viewer
password='v1ew&pw:x'

"$hs" users create site1 >/dev/null

# The fake Blue Iris takes its alerts from a pipe held open on fd 3.
mkfifo "$work/bi.in"
"$build/tests/fake_blueiris" --listen 127.0.0.1:8181 --user "$user" --password "$password" --viewer --alerts \
  <"$work/bi.in" >"$work/blueiris.log" 2>&1 &
pids+=($!)
exec 3>"$work/bi.in"
echo "camera Front Front Door" >&3
echo "camera Back Back Yard" >&3

"$build/sorvane-connector" run -dir "$work/conn" -blueiris 127.0.0.1:8181 >"$work/connector.log" 2>&1 &
pids+=($!)

step "1. the connector, the push server and an impostor join the network"
wait_status 'state == "NeedsLogin" and pairUrl' 60
pair_url=$(status_field pairUrl)
"$hs" auth register --auth-id "${pair_url##*/}" --user site1 >/dev/null
wait_status 'state == "Running" and ip and blueIris' 60
conn_ip=$(status_field ip)

pair_peer "$build" "$work/push" velquor-push
"$peer" push -dir "$work/push" -hostname velquor-push -log "$work/push.log" -deadfile "$work/dead" \
  >"$work/push.out" 2>&1 &
pids+=($!)
# Registered second under the same host name: the coordination server gives
# it another DNS name, so the connector must not pick it.
pair_peer "$build" "$work/impostor" velquor-push
"$peer" push -dir "$work/impostor" -hostname velquor-push -log "$work/impostor.log" \
  >"$work/impostor.out" 2>&1 &
pids+=($!)
wait_line "$work/push.out" '^(serving|FAIL)' 60
wait_line "$work/impostor.out" '^(serving|FAIL)' 60
names=$("$hs" nodes list -o json | python3 -c '
import json, sys
print(" ".join(sorted(n.get("given_name", "") for n in json.load(sys.stdin) if n.get("name") == "velquor-push")))')
echo "DNS names of the two velquor-push peers: $names"
expect "the impostor got a DNS name of its own" "[[ '$names' =~ ^velquor-push\ velquor-push-.+$ ]]"

step "2. a phone registers through the admin port with a viewer's login"
pair_peer "$build" "$work/phone" phone1
# A fresh node process per request; its first dial may time out while the
# network still routes to the previous process, so a failed dial is retried.
phone_req() {  # METHOD PATH [BODY] [USER PASSWORD]
  local out rc
  for _ in 1 2 3; do
    rc=0
    out=$("$peer" get -dir "$work/phone" -hostname phone1 -log "$work/phone.log" -to "$conn_ip:7782" \
      -method "$1" -path "$2" -body "${3:-}" -user "${4-$user}" -password "${5-$password}" 2>&1) || rc=$?
    [[ $out == "FAIL dial"* ]] || break
  done
  printf '%s\n' "$out"
  return $rc
}
set +e
phone_req PUT /sorvane/v1/push/phone "{\"token\":\"$token\",\"name\":\"Ann's phone\",\"site\":\"s1\",
  \"siteName\":\"Home\",\"user\":\"someone\",\"cameras\":{\"Front\":\"ai\",\"Back\":\"all\",\"Side\":\"off\"}}" \
  >"$work/register.out" 2>&1
rc=$?
phone_req GET "/sorvane/v1/push/phone?token=$token" "" "$user" wrong >"$work/refused.out" 2>&1
phone_req GET "/sorvane/v1/push/phone?token=$token" "" "" "" >"$work/anonymous.out" 2>&1
set -e
cat "$work/register.out"
expect "registered: 200 with the Basic user stored" \
  "[ $rc = 0 ] && head -1 '$work/register.out' | grep -q ' 200 ' && grep -q '\"user\": \"$user\"' '$work/register.out'"
expect "a login Blue Iris refuses is answered 403, none at all 401" \
  "head -1 '$work/refused.out' | grep -q ' 403 ' && head -1 '$work/anonymous.out' | grep -q ' 401 '"
state=$work/conn/push.json
expect "push.json holds the phone and a protected login" \
  "python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s[\"phones\"][0][\"token\"]==\"$token\" and s[\"login\"]' '$state'"
expect "the password is not in push.json in the clear" \
  "! grep -aqF 'v1ew' '$state' && python3 -c 'import base64,json,sys; sys.exit(b\"v1ew\" in base64.b64decode(json.load(open(sys.argv[1]))[\"login\"]))' '$state'"
expect "the key file is owner-only" "[ \$(stat -c %a '$work/conn/protect.key') = 600 ]"

# check_push PATH CAMERA TITLE WHAT: the push of alert PATH arrived within 6
# seconds of the alert, with the fields the phone shows.
check_push() {
  wait_line "$work/push.out" "^push [0-9]+ .*\"alert\":\"$1\"" 15 || return 1
  python3 - "$work/blueiris.log" "$work/push.out" "$@" "$token" <<'EOF'
import json, sys, time
bilog, pushlog, path, camera, title, what, token = sys.argv[1:]
added = next(int(l.split()[2]) for l in open(bilog) if l.startswith("added " + path + " "))
line = next(l for l in open(pushlog) if l.startswith("push ") and '"alert":"%s"' % path in l)
_, at, body = line.split(" ", 2)
pushes = json.loads(body)["pushes"]
assert len(pushes) == 1, pushes
p = pushes[0]
t = p["data"]["time"]
clock = time.strftime("%I:%M %p", time.localtime(t)).lstrip("0")
want = {"token": token, "sandbox": False, "title": title, "body": what + " at " + clock,
        "data": {"alert": path, "camera": camera, "site": "s1", "time": t}, "group": "s1"}
assert p == want, (p, want)
assert list(p) == ["token", "sandbox", "title", "body", "data", "group"], list(p)
delay = int(at) - added
print("alert %s reached the push server %d ms after it was raised" % (path, delay))
assert 0 <= delay <= 6000, delay
assert abs(t - added // 1000) <= 1
EOF
}

step "3. an alert reaches the push server within 6 seconds"
echo "alert Front /alerts/1 person:91%,car:40%" >&3
expect "Front Door, person and car" "check_push /alerts/1 Front 'Front Door · Home' 'Person, car'"
echo "alert Side /alerts/2" >&3
echo "alert Front /alerts/3 dog:70%" >&3
sleep 6
expect "nothing for a camera that is off, nor within 60 s on the same camera" \
  "! grep -qE '\"alert\":\"/alerts/(2|3)\"' '$work/push.out'"
expect "the impostor received nothing" "! grep -q '^push ' '$work/impostor.out'"

step "4. a token reported dead is forgotten"
echo "$token" >"$work/dead"
echo "alert Back /alerts/4" >&3
expect "Back Yard, motion" "check_push /alerts/4 Back 'Back Yard · Home' Motion"
expect "forgetting logged" "wait_line '$work/connector.log' 'push: forgetting \"Ann.s phone\" \\(gone\\)$' 10"
expect "the phone is gone from push.json" \
  "python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s[\"phones\"]==[] and s[\"login\"]' '$state'"
set +e
phone_req GET "/sorvane/v1/push/phone?token=$token" >"$work/gone.out" 2>&1
set -e
expect "the phone reads back 404" "head -1 '$work/gone.out' | grep -q ' 404 '"
expect "the impostor still received nothing" "! grep -q '^push ' '$work/impostor.out'"
expect "no saved password in the connector's log" "! grep -aqF 'v1ew' '$work/connector.log'"

finish
