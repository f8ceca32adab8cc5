#!/usr/bin/env bash
# harrowdale-cli run end to end against vsftpd on loopback:
#   (a) 1,000 files of 1 KiB copied at once into a watched folder with subfolders, until all are on
#       the server; next to lftp "mirror -R --parallel=1" of the same files to the same server;
#   (b) latency from a file's close to its complete arrival (inotify on the server's folder),
#       p50/p99 over 200 files written one at a time;
#   (c) CPU, wake-ups and RSS of the process while it watches 10,000 directories holding 100,000
#       files and nothing happens.
#
#   bench/run_e2e.sh [path/to/harrowdale-cli or build folder]   # default build/bin/harrowdale-cli
#   RUNS=3 FILES=1000 SAMPLES=200 DIRS=10000 IDLE_FILES=100000 IDLE_SECONDS=60 ONLY=abc bench/run_e2e.sh build-x/bin/harrowdale-cli
#
# Needs vsftpd and lftp (apt-get install vsftpd lftp), and root: vsftpd's anonymous uploads go to a
# folder owned by the ftp user.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CLI="$(realpath "${1:-$ROOT/build/bin/harrowdale-cli}")"
# A build folder works too, as for the other bench scripts.
[ -d "$CLI" ] && CLI="$CLI/bin/harrowdale-cli"
[ -x "$CLI" ] || { echo "no harrowdale-cli at $CLI" >&2; exit 1; }
missing=()
[ -x /usr/sbin/vsftpd ] || missing+=(vsftpd)
command -v lftp >/dev/null 2>&1 || missing+=(lftp)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/hrd-bench-XXXXXX")"
chmod 755 "$WORK"
cleanup() { rm -rf "$WORK"; }
trap cleanup EXIT

python3 "$ROOT/bench/run_e2e_driver.py" \
  --cli "$CLI" --work "$WORK" \
  --runs "${RUNS:-3}" --files "${FILES:-1000}" --samples "${SAMPLES:-200}" \
  --dirs "${DIRS:-10000}" --idle-files "${IDLE_FILES:-100000}" --idle-seconds "${IDLE_SECONDS:-60}" \
  --only "${ONLY:-abc}"
