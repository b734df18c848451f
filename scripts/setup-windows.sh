#!/usr/bin/env bash
# Installs what the Windows cross-build needs and builds into
# <build-dir>/winprefix the libraries Debian has no mingw package for (RE2,
# qrcodegen). Safe to run again: skips what is already there.
# Usage: scripts/setup-windows.sh <build-dir>
set -euo pipefail

build=$(realpath -m "${1:?usage: $0 <build-dir>}")
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$build/winprefix
srcdir=$build/winsrc
toolchain=$root/cmake/mingw-toolchain.cmake
mingw=x86_64-w64-mingw32
jobs=${JOBS:-2}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  cmake ninja-build pkg-config libboost1.81-dev nlohmann-json3-dev
  unicode-data python3 python3-six perl patch xz-utils dpkg-dev
  wine wine64 googletest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-windows: installing ${missing[*]}"
  $sudo apt-get update -q
  # Another apt run may hold the lock for a while: wait for it.
  $sudo apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi
command -v go >/dev/null || { echo "setup-windows: Go is needed to build the overlay binding" >&2; exit 1; }

# apt-get source needs deb-src entries: the same archive and suites as the
# binary ones.
ensure_deb_src() {
  apt-cache showsrc re2 2>/dev/null | grep -q '^Package: re2' && return
  local src=/etc/apt/sources.list.d/debian.sources
  local dst=/etc/apt/sources.list.d/debian-src.sources
  [ -f "$src" ] || { echo "setup-windows: no $src to derive deb-src entries from" >&2; exit 1; }
  echo "setup-windows: adding $dst"
  sed 's/^Types: deb$/Types: deb-src/' "$src" | $sudo tee "$dst" >/dev/null
  $sudo apt-get update -q
}

# Leaves the newest downloaded .orig tarball of a source package in $srcdir.
# apt-get may fail on a missing Debian tarball after the .orig one arrived.
fetch_orig() {
  local pkg=$1
  ensure_deb_src
  (cd "$srcdir" && apt-get source --download-only "$pkg" >/dev/null 2>&1) || true
}

mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$srcdir"

# Header-only libraries from the host, reached through symlinks only.
mkdir -p "$prefix/hostinc"
ln -sfn /usr/include/boost "$prefix/hostinc/boost"
ln -sfn /usr/include/nlohmann "$prefix/hostinc/nlohmann"
nlohmann_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')
mkdir -p "$prefix/lib/cmake/nlohmann_json"
cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<EOF
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$prefix/hostinc")
endif()
EOF
cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "$nlohmann_version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF

# RE2: Debian's tarball lacks the generated tables; make them from Debian's
# Unicode data as Debian's own build does.
if [ ! -f "$prefix/lib/libre2.a" ]; then
  fetch_orig re2
  tarball=$(ls -t "$srcdir"/re2_*.orig.tar.* 2>/dev/null | head -1)
  [ -n "$tarball" ] || { echo "setup-windows: could not download the re2 source" >&2; exit 1; }
  debtar=$(ls -t "$srcdir"/re2_*.debian.tar.* 2>/dev/null | head -1)
  work=$srcdir/re2
  rm -rf "$work" && mkdir -p "$work"
  tar -xf "$tarball" -C "$work" --strip-components=1
  if [ -n "$debtar" ]; then
    tar -xf "$debtar" -C "$work"
    if [ -f "$work/debian/patches/debian-unicode-data.patch" ]; then
      patch -d "$work" -p1 <"$work/debian/patches/debian-unicode-data.patch"
    fi
  fi
  grep -q '/usr/share/unicode' "$work/re2/unicode.py" ||
    sed -i 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' "$work/re2/unicode.py"
  (cd "$work" &&
    perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  cmake -S "$work" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSORVANE_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF >/dev/null
  cmake --build "$work/build" -j "$jobs"
  cmake --install "$work/build" >/dev/null
  cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
Name: re2
Description: RE2 regular expressions (mingw-w64 build)
Version: 0.0.0
Cflags: -I$prefix/include
Libs: -L$prefix/lib -lre2
EOF
  echo "setup-windows: built RE2"
fi

# qrcodegen: one source file.
if [ ! -f "$prefix/lib/libqrcodegencpp.a" ]; then
  fetch_orig qr-code-generator
  tarball=$(ls -t "$srcdir"/qr-code-generator_*.orig.tar.* 2>/dev/null | head -1)
  [ -n "$tarball" ] || { echo "setup-windows: could not download the qr-code-generator source" >&2; exit 1; }
  work=$srcdir/qrcodegen
  rm -rf "$work" && mkdir -p "$work"
  tar -xf "$tarball" -C "$work" --strip-components=1
  mkdir -p "$prefix/include/qrcodegen"
  $mingw-g++-posix -std=c++11 -O2 -c "$work/cpp/qrcodegen.cpp" -o "$work/qrcodegen.o"
  rm -f "$prefix/lib/libqrcodegencpp.a"
  $mingw-ar rcs "$prefix/lib/libqrcodegencpp.a" "$work/qrcodegen.o"
  cp "$work/cpp/qrcodegen.hpp" "$prefix/include/qrcodegen/"
  cat >"$prefix/lib/pkgconfig/qrcodegencpp.pc" <<EOF
Name: qrcodegencpp
Description: QR Code generator, C++ version (mingw-w64 build)
Version: 1.8.0
Cflags: -I$prefix/include -I$prefix/include/qrcodegen
Libs: -L$prefix/lib -lqrcodegencpp
EOF
  echo "setup-windows: built qrcodegen"
fi

echo "setup-windows: done ($prefix)"
