#!/usr/bin/env bash
# GET /sorvane/v1/info with cached Blue Iris credentials, served by the
# connector's admin router over loopback, against nginx serving a static file
# of the same bytes; same machine, same run, rounds interleaved. Prints
# requests per second and p99 latency of both and their ratios.
#   bench/admin_bench.sh <build-dir> [seconds-per-round] [rounds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
secs=${2:-10}
rounds=${3:-3}
conns=16

for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || { echo "admin_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
cmake --build "$build" --target admin_info_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-admin-bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The connector side: its stdin stays open until we close fd 3.
mkfifo "$work/in"
"$build/bench/admin_info_bench" <"$work/in" >"$work/addr" 2>"$work/connector.log" &
pids+=($!)
exec 3>"$work/in"
for _ in $(seq 100); do [ -s "$work/addr" ] && break; sleep 0.1; done
addr=$(head -n1 "$work/addr")
[ -n "$addr" ] || { echo "admin_bench: the admin server didn't start" >&2; cat "$work/connector.log" >&2; exit 1; }
auth="Authorization: Basic $(printf 'admin:secret' | base64)"

# The first request logs in with Blue Iris; the rest use the cache.
mkdir -p "$work/nginx/html/sorvane/v1" "$work/nginx/tmp"
curl -sf -H "$auth" "http://$addr/sorvane/v1/info" -o "$work/nginx/html/sorvane/v1/info"
size=$(wc -c <"$work/nginx/html/sorvane/v1/info")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null || echo 18473)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/nginx/html;
    location / { default_type application/json; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" 3>&- &
pids+=($!)
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/sorvane/v1/info" -o /dev/null && break; sleep 0.1; done
cmp -s <(curl -sf "http://127.0.0.1:$port/sorvane/v1/info") "$work/nginx/html/sorvane/v1/info" ||
  { echo "admin_bench: nginx doesn't serve the file" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

# One wrk round: "<requests/s> <p99 in ms>".
round() {
  wrk -t2 -c"$conns" -d"$1"s --latency -H "$auth" "$2" | awk '
    /Requests\/sec:/ { rps = $2 }
    $1 == "99%" { v = $2; u = v; sub(/[a-z]+$/, "", v); sub(/^[0-9.]+/, "", u)
                  f = (u == "us") ? 0.001 : (u == "s") ? 1000 : (u == "m") ? 60000 : 1; p99 = v * f }
    / Non-2xx or 3xx responses:/ { bad = $NF }
    END { if (bad) { print "non-2xx replies: " bad > "/dev/stderr"; exit 1 } printf "%s %.3f\n", rps, p99 }'
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "GET /sorvane/v1/info ($size bytes), wrk: 2 threads, $conns connections, $rounds rounds of ${secs}s each"
round 2 "http://$addr/sorvane/v1/info" >/dev/null
round 2 "http://127.0.0.1:$port/sorvane/v1/info" >/dev/null
: >"$work/connector.txt"
: >"$work/nginx.txt"
for r in $(seq "$rounds"); do
  round "$secs" "http://$addr/sorvane/v1/info" >>"$work/connector.txt"
  round "$secs" "http://127.0.0.1:$port/sorvane/v1/info" >>"$work/nginx.txt"
done
c_rps=$(cut -d' ' -f1 "$work/connector.txt" | median)
c_p99=$(cut -d' ' -f2 "$work/connector.txt" | median)
n_rps=$(cut -d' ' -f1 "$work/nginx.txt" | median)
n_p99=$(cut -d' ' -f2 "$work/nginx.txt" | median)
printf '%-28s %12s %12s\n' "" "requests/s" "p99 (ms)"
printf '%-28s %12.0f %12.3f\n' "connector admin (cached)" "$c_rps" "$c_p99"
printf '%-28s %12.0f %12.3f\n' "nginx static file" "$n_rps" "$n_p99"
awk -v a="$c_rps" -v b="$n_rps" -v c="$c_p99" -v d="$n_p99" \
  'BEGIN { printf "connector/nginx: %.2fx the requests per second, %.2fx the p99 latency\n", a / b, c / d }'
# Closing its input ends the connector side, which counts what reached Blue
# Iris: one login check (3 requests) and discovery's probe, one a minute,
# when the cache served every other request. (nginx never held that input.)
exec 3>&-
wait "${pids[0]}" || true
grep -h "Blue Iris requests" "$work/connector.log" || true
