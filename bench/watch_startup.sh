#!/bin/sh
# Time and peak memory from start until every watch of a large tree is set:
# harrowdale-cli watch --subfolders against inotifywait -r -m, on the same tree in the same run.
#   bench/watch_startup.sh [path/to/harrowdale-cli] [directories] [files]
# Needs inotify-tools (apt-get install inotify-tools). Each tool runs three times; the best is shown.
set -eu
CLI=${1:-build/bin/harrowdale-cli}
DIRS=${2:-10000}
FILES=${3:-100000}
command -v inotifywait >/dev/null || { echo "inotifywait missing: apt-get install inotify-tools" >&2; exit 1; }
[ -x "$CLI" ] || { echo "no harrowdale-cli at $CLI" >&2; exit 1; }
TREE=$(mktemp -d "${TMPDIR:-/tmp}/hrd-bench-XXXXXX")
trap 'rm -rf "$TREE"' EXIT INT TERM
# The kernel's default of 8192 watches per user is below the tree's size; say so rather than
# measure a partly watched tree.
LIMIT=$(cat /proc/sys/fs/inotify/max_user_watches)
if [ "$LIMIT" -lt $((DIRS + 1000)) ]; then
    echo "max_user_watches is $LIMIT, below $DIRS directories: raise /proc/sys/fs/inotify/max_user_watches" >&2
    exit 1
fi
python3 - "$TREE" "$DIRS" "$FILES" "$CLI" <<'PY'
import os, signal, subprocess, sys, time
tree, dirs, files, cli = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
# 100 top folders, the rest spread below them two levels deep; files spread over all folders.
paths = []
for i in range(dirs):
    if i < 100:
        p = os.path.join(tree, "d%03d" % i)
    else:
        p = os.path.join(paths[i % 100], "s%05d" % i)
    os.mkdir(p)
    paths.append(p)
for i in range(files):
    with open(os.path.join(paths[i % dirs], "f%06d.html" % i), "w") as f:
        f.write("x")
print("tree: %d directories, %d files in %s" % (dirs, files, tree))

def run(argv, ready):
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in proc.stderr:
        if ready in line:
            break
    else:
        raise SystemExit("%s ended before its watches were set" % argv[0])
    elapsed = time.monotonic() - start
    # The peak of the program itself: wait4's ru_maxrss would also count the copy of this Python
    # process that existed between fork and exec.
    peak = 0
    with open("/proc/%d/status" % proc.pid) as status_file:
        for line in status_file:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    proc.send_signal(signal.SIGINT)
    os.wait4(proc.pid, 0)
    proc.stderr.close()
    return elapsed, peak  # kB

tools = [("harrowdale-cli", [cli, "watch", tree, "--subfolders"], b"watching"),
         ("inotifywait", ["inotifywait", "-r", "-m", "-q", "-e", "close_write", tree], b"Watches established")]
tools[1] = ("inotifywait", ["inotifywait", "-r", "-m", "-e", "close_write", tree], b"Watches established")
# What the program weighs before watching anything (its shared libraries serve the other commands).
import tempfile
with tempfile.TemporaryDirectory() as nothing:
    _, baseline = run([cli, "watch", nothing], b"watching")
results = {}
for _ in range(3):
    for name, argv, ready in tools:
        t, rss = run(argv, ready)
        best = results.get(name)
        if best is None or t < best[0]:
            results[name] = (t, max(rss, best[1]) if best else rss)
        elif best:
            results[name] = (best[0], max(rss, best[1]))
for name, (t, rss) in results.items():
    print("%-15s start-to-watching %7.3f s   peak RSS %6.1f MB" % (name, t, rss / 1024.0))
h, i = results["harrowdale-cli"][0], results["inotifywait"][0]
print("harrowdale-cli watching an empty folder: peak RSS %.1f MB; the tree's share: %.1f MB"
      % (baseline / 1024.0, (results["harrowdale-cli"][1] - baseline) / 1024.0))
print("ratio harrowdale/inotifywait: %.2f (goal <= 0.45); RSS goal <= 8 MB" % (h / i))
PY
