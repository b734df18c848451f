#!/usr/bin/env bash
# The program's command line: usage, exit codes and where texts go.
set -u
bin="$1/sorvane-connector"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
usage='usage: sorvane-connector install | uninstall | run [-blueiris host:port]'

# Whether file $1 matches $2: EMPTY (nothing at all), =LINE (a line exactly
# so), or an extended regular expression that some line matches.
matches() {
    case $2 in
        EMPTY) [ ! -s "$1" ] ;;
        =*) grep -qFx -- "${2#=}" "$1" ;;
        *) grep -qE -- "$2" "$1" ;;
    esac
}

# check NAME WANT_CODE STDOUT_PATTERN STDERR_PATTERN -- ARGS...
check() {
    local name=$1 want=$2 outpat=$3 errpat=$4
    shift 5
    "$bin" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    local code=$?
    local bad=""
    [ "$code" = "$want" ] || bad+=" exit $code, want $want;"
    matches "$tmp/out" "$outpat" || bad+=" stdout not $outpat;"
    matches "$tmp/err" "$errpat" || bad+=" stderr not $errpat;"
    if [ -n "$bad" ]; then
        echo "FAIL $name:$bad"
        echo "  stdout: $(cat "$tmp/out")"
        echo "  stderr: $(cat "$tmp/err")"
        fails=$((fails + 1))
    fi
}

check "no args" 2 "=$usage" EMPTY --
for cmd in Run RUN run2; do
    check "$cmd" 2 "=$usage" EMPTY -- "$cmd"
done
check "install now" 1 '^Install failed: .+' EMPTY -- install now
check "uninstall" 1 '^Uninstall failed: .+' EMPTY -- uninstall
check "run -h" 0 EMPTY '^Usage of run:$' -- run -h
grep -q -- '-hostname string' "$tmp/err" || { echo "FAIL run -h: listing lacks -hostname"; fails=$((fails + 1)); }
check "run -nope" 2 EMPTY '^flag provided but not defined: -nope$' -- run -nope
check "run -dir" 2 EMPTY '^flag needs an argument: -dir$' -- run -dir

# Nothing but the usage line on stdout.
"$bin" >"$tmp/out" 2>/dev/null
if [ "$(cat "$tmp/out")" != "$usage" ]; then
    echo "FAIL no args: stdout is not exactly the usage line"
    fails=$((fails + 1))
fi

if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed"
    exit 1
fi
echo "cli: all checks passed"
