#!/usr/bin/env bash
# The status page in a real browser: its QR code decodes to the pairing URL,
# and the pairing key is on the page.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

url='http://127.0.0.1:8080/register/hskey-authreq-Xq3vT9pLm2Nc8RbW5yKd7HjA'
"$build/tests/status_page_demo" --listen 127.0.0.1:0 --pair-url "$url" --hostname 'bi-<demo>' \
  >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 50); do grep -q 'status page at' "$work/out" 2>/dev/null && break; sleep 0.1; done
page=$(sed -n 's/^status page at //p' "$work/out")
[ -n "$page" ] || { echo "FAIL: the status page did not start"; cat "$work/err"; exit 1; }

decoded=$(bash "$here/lib/page_qr.sh" "$page" "$work/page.png") || { echo "FAIL: no QR code decoded"; exit 1; }
if [ "$decoded" != "$url" ]; then
  echo "FAIL: QR code says '$decoded', want '$url'"
  exit 1
fi
html=$(curl -s --max-time 10 "$page")
grep -q '<code>hskey-authreq-Xq3vT9pLm2Nc8RbW5yKd7HjA</code>' <<<"$html" || { echo "FAIL: key missing"; exit 1; }
grep -q 'bi-&lt;demo&gt;' <<<"$html" || { echo "FAIL: host name not escaped"; exit 1; }
echo "PASS: QR code decodes to $decoded"
