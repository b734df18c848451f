#!/usr/bin/env bash
# page_qr.sh URL OUT.png: opens the page in headless Chromium, saves a
# screenshot to OUT.png and prints what zbarimg decodes from it (the QR code's
# text, without zbarimg's "QR-Code:" prefix). Exit status 1 when no code is found.
set -u
url=$1
out=$2
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-quic \
  --user-data-dir="$profile" --window-size=900,1100 --hide-scrollbars \
  --screenshot="$out" "$url" >/dev/null 2>&1
[ -s "$out" ] || { echo "page_qr: no screenshot of $url" >&2; exit 1; }
zbarimg --quiet --raw "$out" 2>/dev/null || { echo "page_qr: no QR code in $out" >&2; exit 1; }
