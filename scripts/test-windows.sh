#!/usr/bin/env bash
# Cross-builds the Windows program and its test program with mingw-w64 and
# runs the Windows tests under Wine: win_tests.exe, then every
# tests/windows/*.sh as `bash <script> <build-dir>` with WINEPREFIX, WINEDEBUG,
# SORVANE_EXE (the program) and SORVANE_WIN_BUILD exported.
# Usage: scripts/test-windows.sh <build-dir>
set -euo pipefail

build=$(realpath -m "${1:?usage: $0 <build-dir>}")
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
say() { echo "test-windows: $*"; }

say "setting up the cross-build in $build"
JOBS=$jobs "$root/scripts/setup-windows.sh" "$build"

say "configuring"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DSORVANE_WINDOWS_TESTS=ON >/dev/null
say "building sorvane-connector.exe and win_tests.exe"
cmake --build "$build" --target sorvane-connector win_tests -j "$jobs"

exe=$build/sorvane-connector.exe
# The program must run on a bare Windows: system DLLs only, no MinGW runtime.
allowed=" advapi32.dll bcrypt.dll crypt32.dll dnsapi.dll iphlpapi.dll kernel32.dll msvcrt.dll mswsock.dll
  ntdll.dll ole32.dll oleaut32.dll secur32.dll shell32.dll user32.dll userenv.dll winmm.dll ws2_32.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
bad=()
for dll in $imports; do
  [[ " $(echo $allowed) " == *" $dll "* ]] || bad+=("$dll")
done
if [ ${#bad[@]} -gt 0 ]; then
  say "FAIL: $exe imports non-system DLLs: ${bad[*]}" >&2
  exit 1
fi
say "imports are system DLLs only: $(echo $imports)"

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export SORVANE_EXE=$exe
export SORVANE_WIN_BUILD=$build

stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

. "$root/tests/windows/lib/wine_shim.sh"
wine_prefix_up "$build"

# The name the connector should take here: Wine's physical DNS host name is
# this machine's, which the test then sees through Windows.
h=$(hostname)
h=$(printf '%s' "${h%%.*}" | tr 'A-Z' 'a-z' | LC_ALL=C.UTF-8 sed 's/[^a-z0-9]/-/g; s/^-*//; s/-*$//')
export SORVANE_WANT_HOSTNAME=bi-${h:-pc}

failed=()
say "running win_tests.exe"
if wine "$build/win_tests.exe" --gtest_brief=1; then
  say "win_tests.exe passed"
else
  failed+=(win_tests.exe)
fi

for script in "$root"/tests/windows/*.sh; do
  [ -e "$script" ] || continue
  name=$(basename "$script")
  say "running $name"
  if bash "$script" "$build"; then
    say "$name passed"
  else
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  say "FAILED: ${failed[*]}" >&2
  exit 1
fi
say "all Windows tests passed"
