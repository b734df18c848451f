# Helpers of the Windows service tests (sourced). The service runs in a Wine
# prefix of its own, inside a private network namespace with only loopback:
# the prefix's wineserver and services.exe start there, so every service
# process lives there too and nothing it sends can leave the machine.

_svc_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
. "$_svc_root/tests/windows/lib/wine_shim.sh"
. "$_svc_root/tests/e2e/lib/checks_lib.sh"

# svc_prefix WINBUILD: the prefix the service tests use (not the one of the
# other Windows tests, whose wineserver runs outside any namespace).
svc_prefix() { echo "$1/wineprefix-service"; }

# Stops the prefix's wineserver, wherever it runs; by prefix, never by name.
svc_stop_wine() { WINEPREFIX=$1 wineserver -k 2>/dev/null || true; }

# svc_wine_up WINBUILD: inside the namespace, makes the prefix (once), starts
# its persistent wineserver and puts in the piece Wine 8 lacks for the Go
# runtime.
svc_wine_up() {
  local build=$1
  export WINEPREFIX WINEDEBUG=-all
  WINEPREFIX=$(svc_prefix "$build")
  wine_prefix_up "$build"
}

# The system environment that services.exe hands to the services it starts.
svc_set_system_env() {
  wine reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
    /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1
}

# Runs a Windows program with a time limit; its output on stdout, CRs removed.
# The output goes through a file, not a pipe: Wine's own processes
# (services.exe and the rest) start with the first program after the server
# and keep its standard handles, so a pipe would never end.
svc_run() {
  local out rc
  out=$(mktemp)
  timeout 120 wine "$@" </dev/null >"$out" 2>&1
  rc=$?
  tr -d '\r' <"$out"
  rm -f "$out"
  return "$rc"
}

# The service's state: RUNNING, STOPPED, ... or nothing when it does not exist.
svc_state() {
  svc_run sc query VelquorSorvane | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'
}

# svc_wait_state STATE SECONDS
svc_wait_state() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    [ "$(svc_state)" = "$1" ] && return 0
    sleep 0.5
  done
  echo "service state $(svc_state), not $1, after $2 s"
  return 1
}

# The service's state folder. Windows gives services the console's ProgramData
# (C:\ProgramData); Wine 8 gives them C:\users\Public. The folder is the one
# where the service's log appears.
svc_state_dirs() {
  echo "$WINEPREFIX/drive_c/ProgramData/Velquor/Sorvane"
  echo "$WINEPREFIX/drive_c/users/Public/Velquor/Sorvane"
}
# svc_find_state SECONDS: prints the folder once connector.log is there.
svc_find_state() {
  local end=$((SECONDS + $1)) d
  while [ $SECONDS -lt $end ]; do
    while read -r d; do
      [ -f "$d/connector.log" ] && { echo "$d"; return 0; }
    done < <(svc_state_dirs)
    sleep 0.5
  done
  echo "no connector.log in $(svc_state_dirs | tr '\n' ' ')" >&2
  return 1
}
