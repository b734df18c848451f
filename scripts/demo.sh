#!/usr/bin/env bash
# The connector at work on a local overlay network, in about a minute:
# Headscale + DERP in a private network namespace, a fake Blue Iris, the
# connector waiting to be paired, the pairing, and a phone peer fetching a
# Blue Iris page through the overlay. Ctrl+C stops everything it started.
#   scripts/demo.sh <build-dir>
# DEMO_PORT (default 7781): where this PC's browser reaches the status page.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
port=${DEMO_PORT:-7781}

if [ "${DEMO_INNER:-}" != 1 ]; then
  work=$(mktemp -d /tmp/sorvane_demo.XXXXXX)
  pids=()
  cleanup() {
    trap - EXIT INT TERM
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    echo "demo: stopped; logs in $work"
  }
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  DEMO_INNER=1 "$root/scripts/testnet.sh" "$build" "$work" bash "$0" "$build" &
  net=$!
  pids+=($net)
  # The status page lives inside the namespace: carry this PC's
  # 127.0.0.1:$port there, so that a browser here can open it.
  for _ in $(seq 1 100); do [ -s "$work/inner.pid" ] && break; sleep 0.1; done
  if [ -s "$work/inner.pid" ]; then
    python3 - "$port" "$(cat "$work/inner.pid")" <<'EOF' &
import ctypes, os, socket, sys, threading
port, pid = int(sys.argv[1]), sys.argv[2]
srv = socket.create_server(("127.0.0.1", port))
libc = ctypes.CDLL(None, use_errno=True)
fd = os.open(f"/proc/{pid}/ns/net", os.O_RDONLY)
if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET: later sockets open in the namespace
    sys.exit("demo: setns failed")
def pipe(a, b):
    try:
        while data := a.recv(65536):
            b.sendall(data)
        b.shutdown(socket.SHUT_WR)
    except OSError:
        pass
while True:
    c, _ = srv.accept()
    try:
        u = socket.create_connection(("127.0.0.1", 7781))
    except OSError:
        c.close()
        continue
    threading.Thread(target=pipe, args=(c, u), daemon=True).start()
    threading.Thread(target=pipe, args=(u, c), daemon=True).start()
EOF
    pids+=($!)
  fi
  set +e
  wait "$net"
  exit $?
fi

# Inside the namespace.
echo $$ >"$TESTNET_DIR/inner.pid"
work=$TESTNET_DIR
hs=$TESTNET_HEADSCALE
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 143' TERM

status() { curl -sf --max-time 5 http://127.0.0.1:7781/status.json || true; }
field() { status | python3 -c "import json,sys; print(json.load(sys.stdin).get('$1') or '')" 2>/dev/null || true; }
wait_state() {
  for _ in $(seq 1 240); do [ "$(field state)" = "$1" ] && [ -n "$(field "$2")" ] && return 0; sleep 0.5; done
  echo "demo: the connector did not reach $1; see $work/connector.log" >&2
  exit 1
}

"$hs" users create demo-site >/dev/null
"$build/tests/fake_blueiris" --listen 127.0.0.1:8181 >"$work/blueiris.log" 2>&1 &
pids+=($!)
"$build/sorvane-connector" run -dir "$work/connector" -blueiris 127.0.0.1:8181 >"$work/connector.log" 2>&1 &
pids+=($!)

cat <<EOF

Local overlay network up: Headscale at $SORVANE_CONTROL_URL, DERP relay on 127.0.0.1:3340,
fake Blue Iris on 127.0.0.1:8181 (all inside a private network namespace).

Status page: http://127.0.0.1:$port   (open it in a browser now to see the pairing QR code)
Connector log: $work/connector.log
EOF

wait_state NeedsLogin pairUrl
url=$(field pairUrl)
echo
echo "The connector waits to be paired. Pairing URL: $url"
echo "Pairing key: ${url##*/}"
if [ -r /dev/tty ] && [ -t 1 ]; then
  echo "Press Enter to pair it now (the phone's part), or wait 20 seconds..."
  read -r -t 20 _ </dev/tty || true
else
  sleep 5
fi
"$hs" auth register --auth-id "${url##*/}" --user demo-site >/dev/null
wait_state Running ip
ip=$(field ip)
echo "Paired: the connector runs at $ip, site $(field site)."

echo
echo "A phone joins the network and opens http://$ip/ through the overlay..."
"$build/tests/overlay_peer" login -dir "$work/phone" -hostname demo-phone -log "$work/phone.log" \
  >"$work/phone.login" 2>&1 &
login=$!
for _ in $(seq 1 120); do grep -q '^authurl\|^FAIL' "$work/phone.login" && break; sleep 0.5; done
key=$(sed -n 's|^authurl .*/||p' "$work/phone.login")
[ -n "$key" ] && "$hs" auth register --auth-id "$key" --user demo-site >/dev/null
wait "$login"
"$build/tests/overlay_peer" get -dir "$work/phone" -hostname demo-phone -to "$ip:80" -path / \
  -log "$work/phone.log" | sed 's/^/  phone> /'
# The phone stays on the network, so the status page lists it online.
"$build/tests/overlay_peer" serve -dir "$work/phone" -hostname demo-phone -port 8000 \
  -log "$work/phone.log" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 40); do
  status | grep -q '"online":true' && break
  sleep 0.5
done

echo
echo "Connector status now:"
status | python3 -m json.tool | sed 's/^/  /'
echo
echo "Running. Status page: http://127.0.0.1:$port  -  press Ctrl+C to stop everything."
while true; do sleep 1; done
