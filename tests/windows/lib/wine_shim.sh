# Wine prefixes for the Windows tests (sourced): made and served the same way
# everywhere, with what Wine 8 lacks for the Go runtime, which every program
# with the overlay binding carries: bcryptprimitives.dll (ProcessPrng), built
# from wine_bcryptprimitives.c when older than it. Windows 10 and later have
# the real one; this is test set-up only.

# wine_prefix_up WINBUILD: makes $WINEPREFIX when it is new, starts its
# persistent server (services die with the last ordinary Wine process
# otherwise) and installs the shim.
wine_prefix_up() {
  local build=$1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    # The program targets Windows 10 and later; a fresh prefix says Windows 7.
    wine winecfg -v win10 >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p
  wine_shim_install "$build" "$WINEPREFIX"
}

# wine_shim_install WINBUILD PREFIX
wine_shim_install() {
  local build=$1 prefix=$2 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
  local dll=$build/wine-shim/bcryptprimitives.dll
  local src=$root/tests/windows/wine_bcryptprimitives.c
  if [ ! -f "$dll" ] || [ "$src" -nt "$dll" ]; then
    mkdir -p "$build/wine-shim"
    x86_64-w64-mingw32-gcc -O2 -shared -static-libgcc -o "$dll" "$src" -ladvapi32 || return 1
  fi
  cp "$dll" "$prefix/drive_c/windows/system32/bcryptprimitives.dll"
}
