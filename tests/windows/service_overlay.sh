#!/usr/bin/env bash
# The installed Windows service on the local overlay network (Headscale and
# DERP in a private network namespace, Wine in the same namespace): it waits
# to be paired, is registered, runs, finds a fake Blue Iris on port 81 and
# relays a phone's connections to it, and after a service restart comes back
# with the same overlay address and no new pairing.
#   bash tests/windows/service_overlay.sh <win-build-dir>
# The phone, the fake Blue Iris, Headscale and DERP are the Linux build's
# (SORVANE_LINUX_BUILD, by default build/ beside this checkout).
set -euo pipefail

build=$(realpath "${1:?usage: service_overlay.sh <win-build-dir>}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/lib/service_lib.sh"
linux=$(realpath "${SORVANE_LINUX_BUILD:-$root/build}")

if [ -z "${OVERLAY_INNER:-}" ]; then
  for t in tests/overlay_peer tests/fake_blueiris; do
    [ -x "$linux/$t" ] || { echo "service_overlay: $linux/$t missing: build the Linux tree first" >&2; exit 1; }
  done
  "$root/scripts/netdeps.sh" "$linux"
  . "$here/lib/wine_variant.sh"
  exe=$(wine_variant "$build")
  svc_stop_wine "$(svc_prefix "$build")"
  work=$(mktemp -d /tmp/service_overlay.XXXXXX)
  echo "service_overlay: work folder $work"
  set +e
  OVERLAY_INNER=1 SVC_EXE=$exe "$root/scripts/testnet.sh" "$linux" "$work" bash "$0" "$build"
  rc=$?
  set -e
  svc_stop_wine "$(svc_prefix "$build")"
  if [ "$rc" = 0 ]; then rm -rf "$work"; else echo "service_overlay: FAILED; logs kept in $work"; fi
  exit "$rc"
fi

# Inside the namespace, on the test network.
work=$TESTNET_DIR
hs=$TESTNET_HEADSCALE
exe=$SVC_EXE
pids=()
cleanup() {
  local rc=$?
  [ -n "${state:-}" ] && cp "$state/connector.log" "$work/service.log" 2>/dev/null
  svc_stop_wine "$WINEPREFIX"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exit "$rc"
}
trap cleanup EXIT
svc_wine_up "$build"
c=$WINEPREFIX/drive_c

# A clean machine, and the test network's settings in the environment that
# services.exe gives its services (read when it starts, so restart Wine).
svc_run sc stop VelquorSorvane >/dev/null || true
svc_run sc delete VelquorSorvane >/dev/null || true
rm -rf "$c/ProgramData/Velquor" "$c/users/Public/Velquor" "$c/Program Files/Velquor"
svc_set_system_env SORVANE_CONTROL_URL "$SORVANE_CONTROL_URL"
svc_set_system_env TS_DEBUG_USE_DERP_HTTP 1
wineserver -k; wineserver -w; wineserver -p

"$hs" users create site1 >/dev/null
"$linux/tests/fake_blueiris" --listen 127.0.0.1:81 >"$work/blueiris.log" 2>&1 &
pids+=($!)

step "1. the installed service waits to be paired, with the test Headscale's pairing URL"
out=$(svc_run "$exe" install)
echo "$out"
expect "installed and started" "grep -q '^Installed and started' <<<'$out' && svc_wait_state RUNNING 20"
state=$(svc_find_state 30) || exit 1
wait_status 'state == "NeedsLogin" and pairUrl' 90 || { tail -30 "$state/connector.log"; exit 1; }
pair_url=$(status_field pairUrl)
expect "pairing URL from the control URL the service was given" "[[ '$pair_url' == $SORVANE_CONTROL_URL/register/* ]]"
expect "overlay node's log in connector.log" "grep -q 'tsnet starting with hostname' '$state/connector.log'"
"$hs" auth register --auth-id "${pair_url##*/}" --user site1 >/dev/null
wait_status 'state == "Running" and ip and site == "site1"' 90 || { tail -30 "$state/connector.log"; exit 1; }
conn_ip=$(status_field ip)
expect "running with an overlay address" "[[ '$conn_ip' == 100.* ]]"
expect "Blue Iris found on port 81" "wait_status 'blueIris == \"127.0.0.1:81\"' 90"

step "2. a phone's connections reach Blue Iris through overlay port 80"
mkdir -p "$work/phone"
"$linux/tests/overlay_peer" login -dir "$work/phone" -hostname phone1 -log "$work/phone.log" >"$work/phone.login" 2>&1 &
login=$!
pids+=($login)
wait_line "$work/phone.login" '^(authurl|running|FAIL)' 60
url=$(sed -n 's/^authurl //p' "$work/phone.login" | head -1)
[ -z "$url" ] || "$hs" auth register --auth-id "${url##*/}" --user site1 >/dev/null
wait "$login" || { echo "FAIL phone did not come up"; cat "$work/phone.login"; exit 1; }
"$linux/tests/overlay_peer" relay -dir "$work/phone" -hostname phone1 -to "$conn_ip:80" \
  -log "$work/phone.log" -hold 60 >"$work/relay.out" 2>&1 &
pids+=($!)
wait_line "$work/relay.out" '^(holding|FAIL)' 180 || true
cat "$work/relay.out"
expect "every byte check passed" "grep -q '^holding' '$work/relay.out' && ! grep -q '^FAIL' '$work/relay.out'"
expect "connections counted" "[ \"\$(status_field connections)\" -ge 1 ]"

step "3. after a service restart: same address, no new pairing"
nodes_before=$("$hs" nodes list -o json | python3 -c 'import json,sys; print(len(json.load(sys.stdin) or []))')
svc_run sc stop VelquorSorvane >/dev/null || true
expect "stopped" "svc_wait_state STOPPED 30"
svc_run sc start VelquorSorvane >/dev/null || true
expect "running again" "svc_wait_state RUNNING 20"
wait_status 'state == "Running" and ip' 90 || { tail -30 "$state/connector.log"; exit 1; }
expect "same overlay address" "[ \"\$(status_field ip)\" = '$conn_ip' ]"
nodes_after=$("$hs" nodes list -o json | python3 -c 'import json,sys; print(len(json.load(sys.stdin) or []))')
expect "no new node registered" "[ '$nodes_before' = '$nodes_after' ]"
expect "never asked to pair again" "[ -z \"\$(status_field pairUrl)\" ]"

finish
