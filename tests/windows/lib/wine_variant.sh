# The program as the Wine tests run it (sourced). Go's net package asks every
# UDP socket for SIO_UDP_NETRESET, which Wine 8 does not know
# (WSAEOPNOTSUPP), so the overlay node cannot bind its WireGuard socket
# there and start fails. Windows 10 and later know it. The variant is the
# same program relinked with an overlay archive whose net package lets that
# one refusal pass; nothing else differs.

# wine_variant WINBUILD: builds (when older than its inputs) and prints the
# variant's path.
wine_variant() {
  local build=$1 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
  local out=$build/wine-variant
  mkdir -p "$out"
  local goroot
  goroot=$(go env GOROOT)
  python3 - "$goroot" "$out" <<'PY' || return 1
import json, sys
goroot, out = sys.argv[1], sys.argv[2]
orig = goroot + "/src/net/fd_windows.go"
src = open(orig).read()
old = "windows.SIO_UDP_NETRESET, (*byte)(unsafe.Pointer(&flag)), size, nil, 0, &ret, nil, 0)\n\t\tif err != nil {"
if old not in src:
    sys.exit("wine_variant: net/fd_windows.go of this Go has no SIO_UDP_NETRESET call to relax")
patched = src.replace(old, old.replace("if err != nil {", "if err != nil && err != syscall.Errno(10045) { // WSAEOPNOTSUPP under Wine"))
path = out + "/fd_windows.go"
try:
    same = open(path).read() == patched
except OSError:
    same = False
if not same:
    open(path, "w").write(patched)
json.dump({"Replace": {orig: path}}, open(out + "/overlay.json", "w"))
PY
  (cd "$root/overlay" &&
    env CGO_ENABLED=1 GOOS=windows GOARCH=amd64 CC=x86_64-w64-mingw32-gcc-posix \
      GOFLAGS="-trimpath -buildvcs=false" \
      go build -buildmode=c-archive -overlay="$out/overlay.json" -o "$out/libsvo.a" .) >&2 || return 1
  # The program's own link line, with the variant archive and output.
  local cmd
  cmd=$(ninja -C "$build" -t commands sorvane-connector.exe | tail -1)
  [[ $cmd == *" overlay/libsvo.a "* && $cmd == *" -o sorvane-connector.exe "* ]] || {
    echo "wine_variant: unexpected link line: $cmd" >&2
    return 1
  }
  cmd=${cmd//" overlay/libsvo.a "/" $out/libsvo.a "}
  cmd=${cmd//" -o sorvane-connector.exe "/" -o $out/sorvane-connector.exe "}
  cmd=${cmd//"--out-implib,libsorvane-connector.dll.a"/"--out-implib,$out/libsorvane-connector.dll.a"}
  (cd "$build" && eval "$cmd") >&2 || return 1
  echo "$out/sorvane-connector.exe"
}
