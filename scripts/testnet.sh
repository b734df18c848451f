#!/usr/bin/env bash
# Runs a command on a local overlay network: Headscale and a plain-HTTP DERP
# relay on 127.0.0.1, inside a private network namespace that has only the
# loopback interface, so no packet can leave the machine.
#
#   scripts/testnet.sh <build-dir> <work-dir> <command> [args...]
#
# The command runs inside the namespace with these in its environment:
#   SORVANE_CONTROL_URL  the test Headscale's URL
#   TESTNET_DIR          the work folder (Headscale's database, logs)
#   TESTNET_HEADSCALE    a script that runs the headscale command line on it
#   TS_DEBUG_USE_DERP_HTTP=1  nodes speak plain HTTP to the relay
# Everything started here is stopped, by process id, on every way out; the
# exit status is the command's.
set -euo pipefail

build=$(cd "${1:?usage: testnet.sh <build-dir> <work-dir> <command...>}" && pwd)
mkdir -p "${2:?work dir}"
work=$(cd "$2" && pwd)
shift 2
[ $# -gt 0 ] || { echo "testnet: no command" >&2; exit 2; }

# Outside: enter a new network namespace and run this script again there.
if [ -z "${TESTNET_NS:-}" ]; then
  exec env TESTNET_NS=1 unshare --net -- bash "$0" "$build" "$work" "$@"
fi

ip link set lo up
# tsnet holds its control connection back while no interface has a usable
# address; one more address on lo (a documentation address) satisfies it and
# still leaves loopback as the only interface.
ip addr add 192.0.2.1/32 dev lo

bin=$build/netbin
for b in headscale derper; do
  [ -x "$bin/$b" ] || { echo "testnet: $bin/$b missing: run scripts/netdeps.sh $build" >&2; exit 1; }
done

HS_PORT=8080
DERP_PORT=3340
STUN_PORT=3478

mkdir -p "$work/headscale"
cat >"$work/derp.yaml" <<EOF
regions:
  900:
    regionid: 900
    regioncode: test
    regionname: Test
    nodes:
      - name: 900a
        regionid: 900
        hostname: 127.0.0.1
        ipv4: 127.0.0.1
        ipv6: none
        derpport: $DERP_PORT
        stunport: $STUN_PORT
EOF

cat >"$work/headscale.yaml" <<EOF
server_url: http://127.0.0.1:$HS_PORT
listen_addr: 127.0.0.1:$HS_PORT
metrics_listen_addr: 127.0.0.1:9090
grpc_listen_addr: 127.0.0.1:50443
grpc_allow_insecure: false
noise:
  private_key_path: $work/headscale/noise_private.key
prefixes:
  v4: 100.64.0.0/10
  v6: fd7a:115c:a1e0::/48
  allocation: sequential
derp:
  server:
    enabled: false
  urls: []
  paths:
    - $work/derp.yaml
  auto_update_enabled: false
disable_check_updates: true
database:
  type: sqlite
  sqlite:
    path: $work/headscale/db.sqlite
    write_ahead_log: true
log:
  level: info
  format: text
dns:
  magic_dns: true
  base_domain: tailnet.test
  override_local_dns: false
  nameservers:
    global: []
unix_socket: $work/headscale/headscale.sock
unix_socket_permission: "0770"
logtail:
  enabled: false
EOF

cat >"$work/headscale-cli" <<EOF
#!/usr/bin/env bash
exec "$bin/headscale" --config "$work/headscale.yaml" "\$@"
EOF
chmod +x "$work/headscale-cli"

pids=()
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$bin/derper" -a "127.0.0.1:$DERP_PORT" -http-port -1 -stun-port "$STUN_PORT" \
  -c "$work/derper.json" -home blank >"$work/derper.log" 2>&1 &
pids+=($!)
"$bin/headscale" --config "$work/headscale.yaml" serve >"$work/headscale.log" 2>&1 &
pids+=($!)

ready() { bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
for i in $(seq 1 150); do
  if ready "$HS_PORT" && ready "$DERP_PORT" && [ -S "$work/headscale/headscale.sock" ]; then break; fi
  if [ "$i" = 150 ]; then
    echo "testnet: Headscale or DERP did not come up; logs in $work" >&2
    tail -20 "$work/headscale.log" "$work/derper.log" >&2 || true
    exit 1
  fi
  sleep 0.2
done

export SORVANE_CONTROL_URL="http://127.0.0.1:$HS_PORT"
export TESTNET_DIR="$work"
export TESTNET_HEADSCALE="$work/headscale-cli"
export TS_DEBUG_USE_DERP_HTTP=1
# The commands run in the foreground of this shell, so the traps above fire
# on Ctrl+C too.
"$@" &
cmd=$!
pids+=($cmd)
set +e
wait "$cmd"
rc=$?
set -e
exit "$rc"
