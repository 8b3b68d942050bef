#!/usr/bin/env bash
# Starts the program under a virtual display, opens the windows named on the
# command line (menu item names, e.g. N36 for "Константы"), one screenshot
# after each, and closes it.
#   tools/screenshots.sh OUTDIR [ITEM ...]
# Needs the program folder made by tools/setup.sh (./run.sh or ./test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: tools/screenshots.sh OUTDIR [ITEM ...]}
shift
mkdir -p "$out"
for p in xvfb imagemagick xdotool openbox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="${missing:-} $p"
done
if [ -n "${missing:-}" ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill ${prog:-} ${wm:-} $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
VELMORA_OPEN="$*" "$root/program/velmora" &
prog=$!
sleep "${WAIT:-6}"
import -window root "$out/main.png"
n=0
for item in "$@"; do
  n=$((n + 1))
  sleep "${STEP:-2}"
done
sleep 1
import -window root "$out/windows.png"
kill $prog 2>/dev/null || true
for _ in 1 2 3 4 5; do kill -0 $prog 2>/dev/null || break; sleep 1; done
kill -9 $prog 2>/dev/null || true
echo "screenshots in $out"
