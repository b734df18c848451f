# The program as the Wine tests run it (sourced). Two calls that Windows 10
# and later answer fail under Wine 8, and the overlay node cannot start:
# - Go's net package asks every UDP socket for SIO_UDP_NETRESET, which Wine
#   does not know (WSAEOPNOTSUPP), so the WireGuard socket cannot be bound;
# - Wine's EnterCriticalPolicySection is a stub that answers "Access denied",
#   so the overlay library's group policy reader fails.
# The variant is the same program relinked with an overlay archive in which
# the first refusal passes and the group policy lock counts as restricted
# (the library's own path for a lock it may not take: it reads without it);
# nothing else differs.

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
  # The tailscale.com change: Go refuses overlays of the module cache, so the
  # binding is built from a copy with its dependencies vendored (made again
  # when go.sum changes) and the one vendored file patched.
  local src=$out/src gp=$out/src/vendor/tailscale.com/util/winutil/gp/policylock_windows.go
  if ! cmp -s "$root/overlay/go.sum" "$src/go.sum" || [ ! -f "$gp" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    cp "$root/overlay/go.mod" "$root/overlay/go.sum" "$root"/overlay/*.go "$root"/overlay/*.h "$src/"
    (cd "$src" && go mod vendor) >&2 || return 1
  fi
  cp "$root"/overlay/*.go "$root"/overlay/*.h "$src/"
  python3 - "$gp" <<'PY' || return 1
import sys
path = sys.argv[1]
src = open(path).read()
old = "if policyLockRestricted.Load() > 0 {"
new = "if true { // Wine: EnterCriticalPolicySection is a stub"
if new in src:
    sys.exit(0)
if old not in src:
    sys.exit("wine_variant: gp/policylock_windows.go of this tailscale.com has no restriction check")
open(path, "w").write(src.replace(old, new, 1))
PY
  (cd "$src" &&
    env CGO_ENABLED=1 GOOS=windows GOARCH=amd64 CC=x86_64-w64-mingw32-gcc-posix \
      GOFLAGS="-trimpath -buildvcs=false -mod=vendor" \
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
