# Helpers of the overlay network tests (sourced). Expects $hs (the headscale
# command line) and $build; the connector's status page on 127.0.0.1:7781.

_lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
. "$_lib_root/tests/e2e/lib/checks_lib.sh"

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
