#!/bin/sh
# The desktop program at rest: harrowdale with one task watching a tree of 10,000 folders, on a
# private X server, once every watch is set. Prints its resident memory and the CPU it uses over a
# quiet minute (goals: under 45 MB RSS, under 0.1 % CPU).
#   bench/gui_idle.sh [build folder] [directories] [seconds]
# Needs Xvfb and xdotool (scripts/install-deps installs them).
set -eu
BUILD=${1:-build}
DIRS=${2:-10000}
SECONDS_IDLE=${3:-60}
GUI=$BUILD/bin/harrowdale
CLI=$BUILD/bin/harrowdale-cli
[ -x "$GUI" ] && [ -x "$CLI" ] || { echo "build $GUI and $CLI first" >&2; exit 1; }
LIMIT=$(cat /proc/sys/fs/inotify/max_user_watches)
if [ "$LIMIT" -lt $((DIRS + 1000)) ]; then
    echo "max_user_watches is $LIMIT, below $DIRS directories: raise /proc/sys/fs/inotify/max_user_watches" >&2
    exit 1
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/hrd-gui-idle-XXXXXX")
chmod 700 "$WORK"
XVFB_PID=""
GUI_PID=""
cleanup() {
    [ -n "$GUI_PID" ] && kill "$GUI_PID" 2>/dev/null && wait "$GUI_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

export HARROWDALE_CONFIG_DIR="$WORK/config" XDG_RUNTIME_DIR="$WORK"
/usr/bin/python3 - "$WORK/site" "$DIRS" <<'PY'
import os, sys
tree, dirs = sys.argv[1], int(sys.argv[2])
paths = []
for i in range(dirs):
    p = os.path.join(tree, "d%03d" % i) if i < 100 else os.path.join(paths[i % 100], "s%05d" % i)
    os.makedirs(p)
    paths.append(p)
PY
"$CLI" project new "$WORK/site.hwdprj" >/dev/null
"$CLI" project add-task "$WORK/site.hwdprj" --name site --source "$WORK/site" --subfolders \
    --account nowhere --remote /www >/dev/null

Xvfb :97 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=:97 QT_QPA_PLATFORM=xcb
sleep 1
"$GUI" "$WORK/site.hwdprj" >/dev/null 2>&1 &
GUI_PID=$!
# Settled: the window is up and the watch count stops growing.
for _ in $(seq 100); do
    xdotool search --onlyvisible --name 'site.hwdprj - Harrowdale' >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 5
ticks() { awk '{print $14 + $15}' "/proc/$GUI_PID/stat"; }
HZ=$(getconf CLK_TCK)
T0=$(ticks)
sleep "$SECONDS_IDLE"
T1=$(ticks)
RSS=$(awk '/^VmRSS:/ {print $2}' "/proc/$GUI_PID/status")
HWM=$(awk '/^VmHWM:/ {print $2}' "/proc/$GUI_PID/status")
WATCHES=$(find "/proc/$GUI_PID/fdinfo" -type f -exec grep -c '^inotify' {} + 2>/dev/null | awk -F: '{s += $NF} END {print s}')
awk -v rss="$RSS" -v hwm="$HWM" -v t="$((T1 - T0))" -v hz="$HZ" -v s="$SECONDS_IDLE" -v w="$WATCHES" -v d="$DIRS" 'BEGIN {
    printf "harrowdale idle, one task on %d folders (%d inotify watches)\n", d, w
    printf "  RSS %.1f MB (peak %.1f MB)   goal < 45 MB\n", rss / 1024, hwm / 1024
    printf "  CPU %.3f %% over %d s          goal < 0.1 %%\n", 100 * t / hz / s, s
}'
