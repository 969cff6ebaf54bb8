#!/usr/bin/env bash
# Opens the program in window mode on a virtual display and checks the window's title and
# size and that its page reached the program (a bound call's log line appears).
# Usage: window_smoke.sh PROGRAM MODE "TITLE" WIDTHxHEIGHT "LOG MARKER"
set -u
program=$1 mode=$2 title=$3 size=$4 marker=$5

if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "skipped: xvfb-run or xwininfo is not installed"
  exit 77
fi
if [ -z "${CHORWELL_IN_XVFB:-}" ]; then
  export CHORWELL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

# Under AddressSanitizer the leak check at exit cannot walk the threads GTK and WebKit
# leave behind (its tracer crashes); memory errors are still caught.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
"$program" -shell window -mode "$mode" -dir "$work/boards" >out.txt 2>err.txt &
pid=$!

# Poll for the window and for the page's first calls (bounded: about 60 s).
geometry=""
for _ in $(seq 1 240); do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\":" | grep -oE '[0-9]+x[0-9]+\+' | head -n1)
  if [ -n "$geometry" ] && grep -qF "$marker" out.txt; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.25
done

status=0
if [ "${geometry%+}" != "$size" ]; then
  echo "window \"$title\" of size $size not found (saw '${geometry%+}')"
  xwininfo -root -tree | grep -i chorwell
  status=1
fi
if ! grep -qF "$marker" out.txt; then
  echo "the page did not reach the program (no \"$marker\" in its output)"
  status=1
fi
kill -TERM "$pid"
wait "$pid"
code=$?
if [ "$code" -ne 0 ]; then
  echo "the program ended with status $code"
  status=1
fi
[ "$status" -ne 0 ] && { echo "--- stdout"; tail -n 20 out.txt; echo "--- stderr"; tail -n 20 err.txt; }
[ "$status" -eq 0 ] && echo "window $mode: \"$title\" $size, page connected"
exit $status
