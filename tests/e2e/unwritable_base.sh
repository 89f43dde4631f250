#!/usr/bin/env bash
# Velk as a new user meets it in a base folder it may not write: under a real X server
# (Xvfb, no window manager, no notification area) and without any display. Each time it must
# start by itself (no abort for want of a display), keep running with no box waiting for
# someone, report the failure in Bulgarian, and end on SIGTERM within 2 s.
# Velk runs as the unprivileged account "nobody", for whom the folder is read-only; that
# needs root, and Xvfb: without them the script exits 77 (skipped).
# usage: unwritable_base.sh BIN_FOLDER
set -uo pipefail
bin=$1
[ "$(id -u)" -eq 0 ] || { echo "skipped: switching to the account nobody needs root"; exit 77; }
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed"; exit 77; }
command -v xwininfo >/dev/null || { echo "skipped: xwininfo is not installed"; exit 77; }

work=$(mktemp -d /tmp/velk-unwritable.XXXXXX)
chmod 755 "$work"
base=$work/base
home=$work/home
mkdir -p "$base" "$home"
cp "$bin/Velk" "$base/"
chown 65534:65534 "$home"
# Owned by root: the account nobody may run the program there, not write.
chmod 555 "$base"
velk=
xvfb=
failures=0
passes=0
cleanup() {
    [ -n "$velk" ] && kill -9 "$velk" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

check() { # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
        passes=$((passes + 1))
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
    fi
}
wait_for() { # wait_for SECONDS COMMAND...: true once the command succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
}

# A display of its own, open to every local client (the program runs as another user).
Xvfb -displayfd 3 -ac -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>/dev/null &
xvfb=$!
wait_for 10 test -s "$work/display" || { echo "FAILED: Xvfb did not start"; exit 1; }
display=:$(head -1 "$work/display")

# The top-level windows of that display that are shown and named Velkora.
shown_windows() {
    local count=0 id
    for id in $(xwininfo -display "$display" -root -children | awk '/"Velkora"/ { print $1 }'); do
        xwininfo -display "$display" -id "$id" | grep -q 'Map State: IsViewable' &&
            count=$((count + 1))
    done
    echo "$count"
}

run_case() { # run_case NAME [DISPLAY]
    local name=$1 screen=${2:-}
    local err=$work/$name.err
    env -i PATH="$PATH" HOME="$home" ${screen:+DISPLAY=$screen} \
        setpriv --reuid=65534 --regid=65534 --clear-groups "$base/Velk" >/dev/null 2>"$err" &
    velk=$!
    check "$name: prints its base folder and key at start" \
        wait_for 10 grep -q "основна папка $base; ключ на защитените стойности: $home/" "$err"
    # Past the first show (the settings cannot be written back) and the hide timer.
    sleep 3
    check "$name: still running" kill -0 "$velk"
    if [ -n "$screen" ]; then
        check "$name: the main window only, no box" test "$(shown_windows)" = 1
    else
        check "$name: the failure on standard error, in Bulgarian" \
            grep -q "Файлът $base/Options.txt не може да бъде записан: отказан достъп" "$err"
    fi
    local start=$(date +%s%N)
    kill -TERM "$velk"
    wait_for 5 sh -c "! kill -0 $velk 2>/dev/null"
    local ms=$((($(date +%s%N) - start) / 1000000))
    check "$name: ends on SIGTERM within 2 s (took $ms ms)" test "$ms" -lt 2000
    kill -9 "$velk" 2>/dev/null
    wait "$velk" 2>/dev/null
    velk=
    if [ $failures -gt 0 ]; then
        echo "--- standard error of Velk ($name):"
        cat "$err"
    fi
}

run_case xvfb "$display"
run_case headless
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
