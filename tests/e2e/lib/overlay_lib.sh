# Helpers of the overlay network tests (sourced). Expects $hs (the headscale
# command line) and $build; the connector's status page on 127.0.0.1:7781.

failures=0
_lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

# run_on_testnet NAME SCRIPT BUILD [ARGS...]: runs SCRIPT again on a fresh
# local overlay network (OVERLAY_INNER=1 tells it it is there) and exits with
# its status; the work folder is kept when it fails.
run_on_testnet() {
  local name=$1 script=$2 build=$3
  shift 3
  "$_lib_root/scripts/netdeps.sh" "$build"
  local work rc
  work=$(mktemp -d "/tmp/$name.XXXXXX")
  echo "$name: work folder $work"
  set +e
  OVERLAY_INNER=1 "$_lib_root/scripts/testnet.sh" "$build" "$work" bash "$script" "$build" "$@"
  rc=$?
  set -e
  if [ "$rc" = 0 ]; then rm -rf "$work"; else echo "$name: FAILED; logs kept in $work"; fi
  exit "$rc"
}

# Processes the script started: appended to pids, all stopped on the way out.
# A script may define before_stop to run first.
pids=()
stop_started() {
  local rc=$?
  declare -F before_stop >/dev/null && before_stop
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exit "$rc"
}
stop_on_exit() {
  trap stop_started EXIT
  trap 'exit 143' TERM
}

step() { echo; echo "== $*"; }

# expect NAME SHELL-CONDITION: one "ok"/"FAIL" line, failures counted.
expect() {
  if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

finish() {
  echo
  if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
  echo "all checks passed"
}

status_json() { curl -sf --max-time 10 http://127.0.0.1:7781/status.json; }

# status_py EXPR: EXPR evaluated with the snapshot's keys as variables.
status_py() {
  status_json | python3 -c '
import json, sys
s = json.load(sys.stdin)
env = {k: s.get(k) for k in ("state", "pairUrl", "ip", "hostname", "site", "blueIris",
                             "blueIrisError", "phones", "connections", "error")}
v = eval(sys.argv[1], {"any": any, "next": next}, env)
print(v if not isinstance(v, bool) else int(v))' "$1"
}

status_field() { status_py "$1 or \"\""; }

# wait_status EXPR SECONDS: until EXPR holds for the snapshot.
wait_status() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    [ "$(status_py "bool($1)" 2>/dev/null)" = 1 ] && return 0
    sleep 0.5
  done
  echo "FAIL timed out waiting for: $1"
  status_json || true
  exit 1
}

# wait_line FILE REGEX SECONDS: until a line of FILE matches.
wait_line() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    grep -Eq -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "FAIL timed out waiting for /$2/ in $1"
  cat "$1" 2>/dev/null || true
  return 1
}

# pair_pending FILE USER: registers the pairing key of the "authurl URL" line
# that a node prints into FILE.
pair_pending() {
  wait_line "$1" '^(authurl|running|FAIL)' 60
  local url
  url=$(sed -n 's/^authurl //p' "$1" | head -1)
  [ -n "$url" ] || return 0
  "$hs" auth register --auth-id "${url##*/}" --user "$2" >/dev/null
}

# pair_peer BUILD DIR HOSTNAME: a new peer node, registered under site1.
pair_peer() {
  local out="$2.login"
  mkdir -p "$2"
  "$1/tests/overlay_peer" login -dir "$2" -hostname "$3" -log "$2.log" >"$out" 2>&1 &
  local pid=$!
  pair_pending "$out" site1
  if ! wait "$pid"; then echo "FAIL peer $3 did not come up"; cat "$out"; exit 1; fi
}
