#!/usr/bin/env bash
# The connector's overlay node uploads no logs and reaches nothing but its
# control server and relay: run under strace on the local test network (all on
# loopback), paired and running, every connect/send address it uses must be
# on the loopback interface. A log upload, a DNS query to the PC's resolver
# or any probe of the outside would show up as another address.
#   bash tests/e2e/overlay_noupload.sh <build-dir>
set -euo pipefail

build=$(cd "${1:?usage: overlay_noupload.sh <build-dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

. "$here/lib/overlay_lib.sh"
if [ "${OVERLAY_INNER:-}" != 1 ]; then
  command -v strace >/dev/null || { echo "overlay_noupload: strace is needed (scripts/setup.sh installs it)"; exit 1; }
  run_on_testnet overlay_noupload "$0" "$build"
fi

work=$TESTNET_DIR
hs=$TESTNET_HEADSCALE
# The traced connector first (strace's child), then strace and the rest.
before_stop() { [ -n "${tracer:-}" ] && kill $(pgrep -P "$tracer") 2>/dev/null || true; }
stop_on_exit

"$hs" users create site1 >/dev/null
"$build/tests/fake_blueiris" --listen 127.0.0.1:8181 >"$work/blueiris.log" 2>&1 &
pids+=($!)
strace -f -qq -o "$work/trace" -e trace=connect,sendto,sendmsg,sendmmsg \
  "$build/sorvane-connector" run -dir "$work/conn" -blueiris 127.0.0.1:8181 >"$work/connector.log" 2>&1 &
tracer=$!
pids+=($tracer)

step "paired and running under strace"
wait_status 'state == "NeedsLogin" and pairUrl' 90
url=$(status_field pairUrl)
"$hs" auth register --auth-id "${url##*/}" --user site1 >/dev/null
wait_status 'state == "Running"' 90
# A peer, so that the node also sets up paths (relay, direct) to someone.
pair_peer "$build" "$work/phone" phone1
"$build/tests/overlay_peer" get -dir "$work/phone" -hostname phone1 -to "$(status_field ip):80" \
  -log "$work/phone.log" >/dev/null 2>&1 || true
sleep 15

step "addresses the connector used"
python3 - "$work/trace" >"$work/addresses" <<'EOF'
import re, sys
addrs = {}
for line in open(sys.argv[1], errors="replace"):
    for a in re.findall(r'inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)"', line):
        a = a[0] or a[1]
        addrs[a] = addrs.get(a, 0) + 1
for a, n in sorted(addrs.items()):
    print(a, n)
EOF
cat "$work/addresses"
expect "the trace saw the node's own traffic" "grep -q '^127.0.0.1 ' '$work/addresses'"
# Loopback, and the namespace's one extra address, which also sits on lo.
others=$(awk '$1 !~ /^127\./ && $1 != "::1" && $1 != "192.0.2.1" && $1 != "0.0.0.0" && $1 != "::" {print $1}' \
  "$work/addresses")
expect "no address outside the loopback interface" "[ -z '$others' ]"
expect "log upload switched off" "grep -q 'TS_NO_LOGS_NO_SUPPORT=\"true\"' '$work/connector.log'"

finish
