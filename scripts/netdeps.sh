#!/usr/bin/env bash
# Builds the parts of the local test network from their Go modules into
# <build>/netbin: Headscale (coordination server) and derper (relay).
# Skips what is already built at the pinned version.
#   scripts/netdeps.sh <build-dir> [extra: tailscaled tailscale]
set -euo pipefail

build=${1:?usage: netdeps.sh <build-dir> [tailscaled] [tailscale]}
shift
mkdir -p "$build/netbin"
bin=$(cd "$build/netbin" && pwd)

HEADSCALE_VERSION=v0.29.2
TAILSCALE_VERSION=v1.98.10

# program -> module@version and the package's folder inside that module
declare -A modules=(
  [headscale]="github.com/juanfont/headscale@$HEADSCALE_VERSION ./cmd/headscale"
  [derper]="tailscale.com@$TAILSCALE_VERSION ./cmd/derper"
  [tailscaled]="tailscale.com@$TAILSCALE_VERSION ./cmd/tailscaled"
  [tailscale]="tailscale.com@$TAILSCALE_VERSION ./cmd/tailscale"
)

# The local Go is new enough; never fetch another toolchain.
export GOTOOLCHAIN=local GOFLAGS=-buildvcs=false
# Go keeps its caches under HOME; without one, in the build tree.
if [ -z "${HOME:-}" ] && [ -z "${GOCACHE:-}" ]; then
  export GOCACHE="$(cd "$build" && pwd)/go/cache" GOPATH="$(cd "$build" && pwd)/go/path"
fi

wanted=(headscale derper "$@")
for name in "${wanted[@]}"; do
  mod=${modules[$name]:?unknown program $name}
  stamp="$bin/.$name.version"
  if [ -x "$bin/$name" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$mod" ]; then
    continue
  fi
  echo "netdeps: building $name from $mod"
  # Built inside the downloaded module with its own go.mod and go.sum, as
  # `go install module/cmd@version` would (which also asks the proxy for
  # the module's version list, which a restricted proxy may refuse).
  read -r modver pkg <<<"$mod"
  dir=$(go mod download -json "$modver" | sed -n 's/^[[:space:]]*"Dir": "\(.*\)",$/\1/p')
  [ -n "$dir" ] || { echo "netdeps: could not download $modver" >&2; exit 1; }
  (cd "$dir" && GOBIN="$bin" go install -trimpath "$pkg")
  echo "$mod" >"$stamp"
done
