#!/usr/bin/env bash
# Reducing a photo for upload: harrowdale-cli reduce-image against vipsthumbnail and ImageMagick
# on the same generated pictures (4000x3000 JPEG, 3000x2000 RGBA PNG, 4000x3000 BMP), each to fit
# 800x600. Prints the median wall time and median peak RSS of 5 runs per tool and picture.
#
#   bench/reduce_image.sh            # builds build/bin/harrowdale-cli if needed
#   BUILD_DIR=build-x RUNS=9 bench/reduce_image.sh
#
# Installs libvips-tools and imagemagick with apt-get when they are missing (needs root or sudo).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-5}"
CLI="$BUILD_DIR/bin/harrowdale-cli"
# Some machines put a stand-in 'convert' first on the PATH; use ImageMagick's own.
CONVERT=/usr/bin/convert

missing=()
command -v vipsthumbnail >/dev/null 2>&1 || missing+=(libvips-tools)
[ -x "$CONVERT" ] || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ! -x "$CLI" ]; then
  [ -f "$BUILD_DIR/build.ninja" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" --target harrowdale-cli >/dev/null
fi

WORK="$(mktemp -d /tmp/hrd-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
echo "generating pictures in $WORK ..."
"$CONVERT" -size 4000x3000 -seed 6 plasma:fractal -blur 0x1 -quality 90 "$WORK/photo.jpg"
"$CONVERT" -size 3000x2000 -seed 7 plasma:fractal \( -size 3000x2000 gradient:white-black \) \
  -alpha off -compose CopyOpacity -composite "PNG32:$WORK/photo.png"
"$CONVERT" "$WORK/photo.jpg" -type TrueColor "BMP3:$WORK/photo.bmp"

python3 - "$WORK" "$RUNS" "$CLI" "$CONVERT" <<'PY'
import os, statistics, subprocess, sys, time

work, runs, cli, convert = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def measure(argv):
    """Median wall seconds and median peak RSS (MiB) of a command run `runs` times."""
    walls, rss = [], []
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        walls.append(time.perf_counter() - start)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        if proc.returncode != 0:
            sys.exit(f"failed ({proc.returncode}): {' '.join(argv)}\n{err}")
        rss.append(usage.ru_maxrss / 1024.0)
    return statistics.median(walls), statistics.median(rss)

print(f"\nmedian of {runs} runs, each picture to fit 800x600 (JPEG output at quality 85)\n")
print(f"{'picture':<22}{'tool':<16}{'wall ms':>10}{'peak RSS MiB':>15}")
results = {}
for name, ext in (("4000x3000 JPEG", "jpg"), ("3000x2000 RGBA PNG", "png"), ("4000x3000 BMP", "bmp")):
    src = os.path.join(work, f"photo.{ext}")
    out = lambda tool: os.path.join(work, f"out-{tool}.{ext}")
    jpeg_q = "[Q=85]" if ext == "jpg" else ""
    tools = {
        "harrowdale-cli": [cli, "reduce-image", src, "800", "600", "--out", out("hrd")],
        "vipsthumbnail": ["vipsthumbnail", src, "-s", "800x600", "-o", out("vips") + jpeg_q],
        "convert": [convert, src, "-resize", "800x600", "-quality", "85", out("im")],
    }
    for tool, argv in tools.items():
        wall, rss = measure(argv)
        results[(ext, tool)] = (wall, rss)
        print(f"{name:<22}{tool:<16}{wall * 1000:>10.1f}{rss:>15.1f}")
print()
for ext, label in (("jpg", "JPEG"), ("png", "PNG"), ("bmp", "BMP")):
    ours, vips = results[(ext, "harrowdale-cli")], results[(ext, "vipsthumbnail")]
    print(f"{label} against vipsthumbnail: time {ours[0] / vips[0]:.2f}x (goal <= 0.8x), "
          f"peak RSS {ours[1] / vips[1]:.2f}x (goal <= 0.6x)")
PY
