# Helpers shared by the end-to-end and the Windows service scripts (sourced):
# counted checks, and the connector's status page on 127.0.0.1:7781.
# A wait that times out says so and returns 1; under set -e that ends the
# script.

failures=0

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
  return 1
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
