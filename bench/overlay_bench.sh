#!/usr/bin/env bash
# Overlay benchmarks on the local test network, in one run:
#  (a) bytes per second from a phone peer to a fake Blue Iris that streams,
#      through the connector's relay, against the same transfer through
#      tailscaled --tun=userspace-networking with `tailscale serve --tcp`
#      forwarding to the same fake Blue Iris (the way a user would do it
#      without the connector);
#  (b) resident memory of the idle, running connector against the idle
#      tailscaled in the same mode.
#   bench/overlay_bench.sh <build-dir> [bytes-per-transfer] [runs]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bytes=${2:-268435456}
runs=${3:-3}

. "$root/tests/e2e/lib/overlay_lib.sh"
if [ "${OVERLAY_INNER:-}" != 1 ]; then
  "$root/scripts/netdeps.sh" "$build" tailscaled tailscale
  cmake --build "$build" --target sorvane-connector overlay_peer fake_blueiris >/dev/null
  run_on_testnet overlay_bench "$0" "$build" "$bytes" "$runs"
fi

work=$TESTNET_DIR
hs=$TESTNET_HEADSCALE
bin=$build/netbin
ts() { "$bin/tailscale" --socket "$work/tailscaled.sock" "$@"; }

stop_on_exit

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

"$hs" users create site1 >/dev/null
"$build/tests/fake_blueiris" --listen 127.0.0.1:8181 >"$work/blueiris.log" 2>&1 &
pids+=($!)

echo "== connector"
"$build/sorvane-connector" run -dir "$work/conn" -blueiris 127.0.0.1:8181 >"$work/connector.log" 2>&1 &
connector=$!
pids+=($connector)
wait_status 'state == "NeedsLogin" and pairUrl' 90
url=$(status_field pairUrl)
"$hs" auth register --auth-id "${url##*/}" --user site1 >/dev/null
wait_status 'state == "Running" and ip' 90
conn_ip=$(status_field ip)

echo "== tailscaled --tun=userspace-networking"
TS_NO_LOGS_NO_SUPPORT=true "$bin/tailscaled" --tun=userspace-networking --statedir="$work/tailscaled" \
  --socket="$work/tailscaled.sock" --port=0 >"$work/tailscaled.log" 2>&1 &
tailscaled=$!
pids+=($tailscaled)
for _ in $(seq 1 100); do [ -S "$work/tailscaled.sock" ] && break; sleep 0.1; done
ts up --login-server="$SORVANE_CONTROL_URL" --hostname=ts-serve --timeout=60s >"$work/ts-up.log" 2>&1 &
up=$!
wait_line "$work/ts-up.log" "$SORVANE_CONTROL_URL/register/" 60
key=$(grep -o 'register/[^ ]*' "$work/ts-up.log" | head -1)
"$hs" auth register --auth-id "${key#register/}" --user site1 >/dev/null
wait "$up"
ts serve --bg --tcp 80 tcp://127.0.0.1:8181 >"$work/ts-serve.log" 2>&1
ts_ip=$(ts ip -4)

pair_peer "$build" "$work/phone" phone1

echo
echo "== (b) idle resident memory: both running, paired, 20 s without traffic"
sleep 20
c_rss=$(rss_kib "$connector")
t_rss=$(rss_kib "$tailscaled")

echo
echo "== (a) phone -> overlay port 80 -> fake Blue Iris: $runs rounds, each a warm-up and a timed transfer"
echo "   of $bytes bytes through the connector, then the same through tailscaled"
: >"$work/pull-connector"
: >"$work/pull-tailscaled"
for round in $(seq 1 "$runs"); do
  for target in connector:$conn_ip tailscaled:$ts_ip; do
    "$build/tests/overlay_peer" pull -dir "$work/phone" -hostname phone1 -to "${target#*:}:80" -bytes "$bytes" \
      -runs 2 -log "$work/phone.log" | tail -1 | tee -a "$work/pull-${target%%:*}" | sed "s/^/${target%%:*} /"
  done
done
c_rate=$(awk '/^rate/ {print $2}' "$work/pull-connector" | median)
t_rate=$(awk '/^rate/ {print $2}' "$work/pull-tailscaled" | median)

echo "== resident memory again, 20 s after the transfers"
sleep 20
c_rss2=$(rss_kib "$connector")
t_rss2=$(rss_kib "$tailscaled")

echo
python3 - "$c_rate" "$t_rate" "$c_rss" "$t_rss" "$c_rss2" "$t_rss2" <<'EOF'
import sys
c, t, cr, tr, cr2, tr2 = (float(x) for x in sys.argv[1:])
print(f"relay throughput (median)  connector {c/1e6:8.1f} MB/s   tailscaled+serve {t/1e6:8.1f} MB/s   ratio {c/t:.2f}")
print(f"idle RSS                   connector {cr/1024:8.1f} MiB    tailscaled       {tr/1024:8.1f} MiB    ratio {cr/tr:.2f}")
print(f"RSS after the transfers    connector {cr2/1024:8.1f} MiB    tailscaled       {tr2/1024:8.1f} MiB    ratio {cr2/tr2:.2f}")
EOF
