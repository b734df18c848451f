#!/usr/bin/env bash
# The Windows service under Wine: install copies the program and starts the
# service, which logs to connector.log and serves the status page; a second
# install replaces it; stop closes it; uninstall removes it. Runs in a private
# network namespace with only loopback, the control URL on a closed loopback
# port: the service never reaches anything.
#   bash tests/windows/service.sh <win-build-dir>
set -euo pipefail

build=$(realpath "${1:?usage: service.sh <win-build-dir>}")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/service_lib.sh"

if [ -z "${SVC_INNER:-}" ]; then
  . "$here/lib/wine_variant.sh"
  exe=$(wine_variant "$build")
  svc_stop_wine "$(svc_prefix "$build")"
  exec env SVC_INNER=1 SVC_EXE="$exe" unshare --net -- bash "$0" "$build"
fi
exe=$SVC_EXE

ip link set lo up
trap 'svc_stop_wine "$WINEPREFIX"' EXIT
svc_wine_up "$build"
c=$WINEPREFIX/drive_c
installed="$c/Program Files/Velquor/Sorvane Connector/sorvane-connector.exe"

# A clean machine: no service, no state, no installed copy.
svc_run sc stop VelquorSorvane >/dev/null || true
svc_run sc delete VelquorSorvane >/dev/null || true
rm -rf "$c/ProgramData/Velquor" "$c/users/Public/Velquor" "$c/Program Files/Velquor"
svc_set_system_env SORVANE_CONTROL_URL http://127.0.0.1:9
wineserver -k; wineserver -w; wineserver -p

step "uninstall with nothing installed"
set +e; out=$(svc_run "$exe" uninstall); rc=$?; set -e
echo "$out"
expect "\"Uninstall failed: not installed\", exit code 1" "[ '$out' = 'Uninstall failed: not installed' ] && [ $rc = 1 ]"

step "install"
set +e; out=$(svc_run "$exe" install); rc=$?; set -e
echo "$out"
expect "\"Installed and started\" message, exit code 0" \
  "[ '$out' = 'Installed and started. Status: http://127.0.0.1:7781' ] && [ $rc = 0 ]"
expect "program copied to Program Files" "cmp -s '$exe' '$installed'"
expect "service running" "svc_wait_state RUNNING 20"
state=$(svc_find_state 30) || exit 1
# Wine's sc has no qc: the service's registry key holds the same.
qc=$(svc_run reg query 'HKLM\System\CurrentControlSet\Services\VelquorSorvane')
echo "$qc"
reg_has() { grep -Eq "^ +$1 +$2 +$3\$" <<<"$qc"; }
expect "automatic start, own process, ignore errors" \
  "reg_has Start REG_DWORD 0x2 && reg_has Type REG_DWORD 0x10 && reg_has ErrorControl REG_DWORD 0x0"
expect "quoted installed path, no arguments" \
  "grep -Fxq '    ImagePath    REG_EXPAND_SZ    \"C:\\Program Files\\Velquor\\Sorvane Connector\\sorvane-connector.exe\"' <<<\"\$qc\" ||
   grep -Fxq '    ImagePath    REG_SZ    \"C:\\Program Files\\Velquor\\Sorvane Connector\\sorvane-connector.exe\"' <<<\"\$qc\""
expect "display name" "reg_has DisplayName REG_SZ 'Velquor Sorvane Connector'"
expect "runs as LocalSystem" "reg_has ObjectName REG_SZ LocalSystem"
expect "description" \
  "reg_has Description REG_SZ 'Lets the Velquor Sorvane app reach Blue Iris on this PC, without port forwarding\\.'"
expect "status page answers on 127.0.0.1:7781" "wait_status 'hostname and hostname.startswith(\"bi-\")' 30"
expect "connector.log in the state folder, dated lines" \
  "wait_line '$state/connector.log' '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' 30"
expect "the overlay node's state folder made" "[ -d '$state/tailnet' ]"
head -3 "$state/connector.log"

step "a second install replaces the first"
echo "marker from before the reinstall" >>"$state/connector.log"
touch -d 2000-01-01 "$installed"
set +e; out=$(svc_run "$exe" install); rc=$?; set -e
echo "$out"
expect "installed again, exit code 0" "[ $rc = 0 ] && grep -q '^Installed and started' <<<'$out'"
expect "program copied again" "[ \$(stat -c %Y '$installed') -gt 946684800 ] && cmp -s '$exe' '$installed'"
expect "service running" "svc_wait_state RUNNING 20"
expect "log emptied at the new start" "wait_line '$state/connector.log' '^20' 20 && ! grep -q marker '$state/connector.log'"
expect "status page answers" "wait_status 'hostname' 30"

step "install from the installed copy: nothing copied"
touch -d 2000-01-01 "$installed"
set +e; out=$(svc_run 'C:\Program Files\Velquor\Sorvane Connector\sorvane-connector.exe' install); rc=$?; set -e
echo "$out"
expect "installed, exit code 0" "[ $rc = 0 ] && grep -q '^Installed and started' <<<'$out'"
expect "the copy left alone" "[ \$(stat -c %Y '$installed') = 946684800 ]"
expect "service running" "svc_wait_state RUNNING 20"
expect "status page answers" "wait_status 'hostname' 30"

step "stop"
echo "marker from before the stop" >>"$state/connector.log"
svc_run sc stop VelquorSorvane >/dev/null || true
expect "service stopped" "svc_wait_state STOPPED 20"
q=$(svc_run sc query VelquorSorvane)
expect "exit code 0" "grep -Eq 'WIN32_EXIT_CODE +: +0 ' <<<'$q'"
expect "status page gone with the process" "! curl -sf --max-time 3 http://127.0.0.1:7781/status.json >/dev/null"
svc_run sc start VelquorSorvane >/dev/null || true
expect "starts again" "svc_wait_state RUNNING 20"
expect "log emptied at the new start" "wait_line '$state/connector.log' '^20' 20 && ! grep -q marker '$state/connector.log'"

step "a start that fails: logged, stopped with exit code 1"
svc_run sc stop VelquorSorvane >/dev/null || true
svc_wait_state STOPPED 20 || true
# The overlay node's folder taken by a file: the node cannot start.
rm -rf "$state/tailnet"
echo x >"$state/tailnet"
svc_run sc start VelquorSorvane >/dev/null || true
expect "stopped again" "sleep 1; svc_wait_state STOPPED 20"
q=$(svc_run sc query VelquorSorvane)
echo "$q" | grep EXIT_CODE || true
expect "exit code 1" "grep -Eq 'WIN32_EXIT_CODE +: +1 ' <<<'$q'"
expect "\"start: \" and the error in the log" "wait_line '$state/connector.log' '^[0-9/]+ [0-9:]+ start: .+' 10"
grep ' start: ' "$state/connector.log" || true
rm -f "$state/tailnet"
mkdir -p "$state/tailnet"

step "uninstall"
set +e; out=$(svc_run "$exe" uninstall); rc=$?; set -e
echo "$out"
expect "\"Removed\" with the state folder, exit code 0" \
  "[ '$out' = 'Removed. The pairing is kept in C:\\ProgramData\\Velquor\\Sorvane' ] && [ $rc = 0 ]"
expect "service gone" "for i in \$(seq 1 20); do [ -z \"\$(svc_state)\" ] && break; sleep 0.5; done; [ -z \"\$(svc_state)\" ]"
expect "installed copy and state folder kept" "[ -f '$installed' ] && [ -d '$state/tailnet' ]"
set +e; out=$(svc_run "$exe" uninstall); rc=$?; set -e
expect "a second uninstall: not installed, exit code 1" "[ '$out' = 'Uninstall failed: not installed' ] && [ $rc = 1 ]"

finish
