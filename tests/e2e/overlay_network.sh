#!/usr/bin/env bash
# The connector on a real local overlay network (Headscale + DERP in a private
# network namespace): pairing through the status page, relay of phone
# connections to a fake Blue Iris, the admin port, the push server's road,
# restart with the same identity, and close.
#   bash tests/e2e/overlay_network.sh <build-dir>
set -euo pipefail

build=$(cd "${1:?usage: overlay_network.sh <build-dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

. "$here/lib/overlay_lib.sh"
[ "${OVERLAY_INNER:-}" = 1 ] || run_on_testnet overlay_network "$0" "$build"

# Inside the namespace, on the test network.
work=$TESTNET_DIR
hs=$TESTNET_HEADSCALE
stop_on_exit

"$hs" users create site1 >/dev/null

"$build/tests/fake_blueiris" --listen 127.0.0.1:8181 >"$work/blueiris.log" 2>&1 &
pids+=($!)

start_connector() {
  "$build/sorvane-connector" run -dir "$work/conn" -blueiris 127.0.0.1:8181 >>"$work/connector.log" 2>&1 &
  connector=$!
  pids+=($connector)
}
start_connector

step "1. a fresh connector waits to be paired, with the pairing URL on its page"
wait_status 'state == "NeedsLogin" and pairUrl' 60
pair_url=$(status_field pairUrl)
key=${pair_url##*/}
expect "pairing URL from the test Headscale" "[[ $pair_url == $SORVANE_CONTROL_URL/register/* ]]"
qr=$(bash "$here/lib/page_qr.sh" http://127.0.0.1:7781/ "$work/page.png" || true)
expect "QR code on the page decodes to the pairing URL" "[ '$qr' = '$pair_url' ]"
expect "pairing key shown on the page" "curl -sf http://127.0.0.1:7781/ | grep -qF -- '$key'"
# Both of the node's log streams reach the connector's log, each line once
# and whole: the user-facing one (the login prompt) and the backend's.
# (the prompt repeats every few seconds while the login is pending)
expect "login prompt in the connector's log" \
  "wait_line '$work/connector.log' 'To start this tsnet server, restart with TS_AUTHKEY set, or go to: $pair_url\$' 15"
expect "backend lines once each" "[ \$(grep -ac '^[0-9/]* [0-9:]* magicsock: disco key = d:' '$work/connector.log') = 1 ] &&
  [ \$(grep -ac '^[0-9/]* [0-9:]* tsnet starting with hostname \"' '$work/connector.log') = 1 ]"
"$hs" auth register --auth-id "$key" --user site1 >/dev/null
wait_status 'state == "Running" and ip and site == "site1"' 60
conn_ip=$(status_field ip)
expect "running with an overlay IP, site = user's login name" "[[ $conn_ip == 100.* ]]"

step "2. a phone's connections reach Blue Iris unchanged, half-close both ways"
pair_peer "$build" "$work/phone" phone1
"$build/tests/overlay_peer" relay -dir "$work/phone" -hostname phone1 -to "$conn_ip:80" \
  -log "$work/phone.log" -hold 120 >"$work/relay.out" 2>&1 &
phone=$!
pids+=($phone)
wait_line "$work/relay.out" '^(holding|FAIL)' 120
cat "$work/relay.out"
expect "every byte check passed" "! grep -q '^FAIL' '$work/relay.out' && grep -q '^holding' '$work/relay.out'"
expect "connections counted: one per phone connection" "[ \$(status_field connections) = 4 ]"
wait_status 'any(p["name"] == "phone1" and p["online"] for p in phones)' 30
path=$(status_py 'next(p["path"] for p in phones if p["name"] == "phone1")')
echo "phone1 path: $path"
expect "phone listed online with a path" "[[ '$path' =~ ^(relay\ test|direct\ .+:[0-9]+)$ ]]"

step "3. the admin port answers over the overlay"
kill "$phone" 2>/dev/null || true
wait "$phone" 2>/dev/null || true
set +e
"$build/tests/overlay_peer" get -dir "$work/phone" -hostname phone1 -to "$conn_ip:7782" \
  -path /sorvane/v1/info -log "$work/phone.log" >"$work/admin.out" 2>&1
rc=$?
set -e
head -1 "$work/admin.out"
expect "HTTP reply from port 7782" "[ $rc = 0 ] && grep -q '^HTTP/1.' '$work/admin.out'"

step "4. the peer \"velquor-push\" is found by host name and dialled; 6. Close"
pair_peer "$build" "$work/push" velquor-push
"$build/tests/overlay_peer" serve -dir "$work/push" -hostname velquor-push -log "$work/push.log" \
  >"$work/push.out" 2>&1 &
pids+=($!)
wait_line "$work/push.out" '^(serving|FAIL)' 60
"$build/tests/overlay_embedded" -dir "$work/embedded" -hostname bi-embedded -log "$work/embedded.log" \
  >"$work/embedded.out" 2>&1 &
embedded=$!
pids+=($embedded)
pair_pending "$work/embedded.out" site1
set +e; wait "$embedded"; rc=$?; set -e
cat "$work/embedded.out"
expect "push road, cancel, refusal and close checks" "[ $rc = 0 ]"

step "5. a restart with the same state folder comes back without a new pairing"
nodes_before=$("$hs" nodes list -o json | python3 -c 'import json,sys; print(len(json.load(sys.stdin) or []))')
kill "$connector"
wait "$connector" 2>/dev/null || true
start_connector
wait_status 'state == "Running"' 60
expect "same overlay IP" "[ \$(status_field ip) = '$conn_ip' ]"
nodes_after=$("$hs" nodes list -o json | python3 -c 'import json,sys; print(len(json.load(sys.stdin) or []))')
expect "no new node registered" "[ '$nodes_before' = '$nodes_after' ]"
expect "never asked to pair again" "! grep -q 'register/' <(status_field pairUrl)"

finish
