#!/usr/bin/env bash
# Our upload queue and SFTP client next to lftp, rclone and OpenSSH's sftp, against OpenSSH's sshd
# on loopback, in one run:
#   1. 1,000 files of 1 KiB queued at once, until all are on the server; lftp "mirror -R" over
#      sftp with --parallel=1 and --parallel=N, and "rclone copy --transfers N", at the same N
#      connections as ours. Rounds alternate the four; each figure is the median of ROUNDS rounds.
#   2. 10 files of 20 MB: ours on one connection (and on N) next to OpenSSH's own "sftp -b" put.
#   3. The burst (DELAYED_FILES files) through a relay of our own that holds every byte 20 ms in
#      each direction: ours, at an account's default 2 connections and at CONNECTIONS, next to
#      lftp --parallel=1.
#
#   bench/upload_vs_sftp.sh [build-dir]        # default: build
#   FILES=1000 ROUNDS=3 CONNECTIONS=4 DELAYED_FILES=200 bench/upload_vs_sftp.sh build-x
#
# Needs openssh-server, lftp and rclone, and root (sshd lets the key in as the user it runs as).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath "${1:-$ROOT/build}")"
BENCH="$BUILD/bin/bench_upload_burst"
[ -x "$BENCH" ] || { echo "build bench_upload_burst first: cmake --build $BUILD --target bench_upload_burst" >&2; exit 1; }
FILES="${FILES:-1000}"
ROUNDS="${ROUNDS:-3}"
CONNECTIONS="${CONNECTIONS:-4}"
DELAYED_FILES="${DELAYED_FILES:-200}"
BIG_FILES="${BIG_FILES:-10}"

missing=()
[ -x /usr/sbin/sshd ] || missing+=(openssh-server)
command -v lftp >/dev/null 2>&1 || missing+=(lftp)
command -v rclone >/dev/null 2>&1 || missing+=(rclone)
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/hrd-sftp-bench-XXXXXX")"
SSHD_PID="" RELAY_PID=""
cleanup() {
  for pid in $RELAY_PID $SSHD_PID; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

USER_NAME="$(id -un)"
mkdir -p "$WORK/files" "$WORK/big" "$WORK/delayed" "$WORK/site" "$WORK/home/.ssh" /run/sshd
for i in $(seq -w 1 "$FILES"); do head -c 1024 /dev/urandom >"$WORK/files/f$i.bin"; done
for i in $(seq -w 1 "$DELAYED_FILES"); do head -c 1024 /dev/urandom >"$WORK/delayed/f$i.bin"; done
for i in $(seq -w 1 "$BIG_FILES"); do head -c 20000000 /dev/urandom >"$WORK/big/b$i.bin"; done
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/user_key"
cp "$WORK/user_key.pub" "$WORK/authorized_keys"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
PORT="$(free_port)"
cat >"$WORK/sshd_config" <<EOF
ListenAddress 127.0.0.1:$PORT
HostKey $WORK/host_key
PidFile none
AuthorizedKeysFile $WORK/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
MaxStartups 200
MaxSessions 200
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -D -e -f "$WORK/sshd_config" 2>"$WORK/sshd.log" &
SSHD_PID=$!

RELAY_PORT="$(free_port)"
# The 20 ms each way: every chunk read is written on 20 ms later, in order.
python3 "$ROOT/bench/delay_proxy.py" 127.0.0.1 127.0.0.1 20 "$RELAY_PORT:$PORT" >/dev/null &
RELAY_PID=$!
for _ in $(seq 100); do
  if python3 -c "import socket; socket.create_connection(('127.0.0.1',$PORT),0.2); socket.create_connection(('127.0.0.1',$RELAY_PORT),0.2)" 2>/dev/null; then break; fi
  sleep 0.05
done

# Every client checks the host key against the same record.
KNOWN="$WORK/home/.ssh/known_hosts"
HOSTKEY="$(cut -d' ' -f1,2 "$WORK/host_key.pub")"
echo "[127.0.0.1]:$PORT $HOSTKEY" >"$KNOWN"
echo "[127.0.0.1]:$RELAY_PORT $HOSTKEY" >>"$KNOWN"
SSH_OPTS="-o UserKnownHostsFile=$KNOWN -o StrictHostKeyChecking=yes -o BatchMode=yes -i $WORK/user_key"

count_arrived() { find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l; }
now() { date +%s.%N; }
elapsed() { python3 -c "print('%.3f' % ($2 - $1))"; }

# ours PORT FOLDER REMOTE CONNECTIONS -> "seconds failures"
ours() {
  HOME="$WORK/home" SSH_AUTH_SOCK= HRD_BENCH_PROTOCOL=sftp HRD_BENCH_USER="$USER_NAME" HRD_BENCH_KEY="$WORK/user_key" \
    HRD_BENCH_PORT="$1" HRD_BENCH_FOLDER="$2" HRD_BENCH_REMOTE="$3" HRD_BENCH_CONNECTIONS="$4" \
    "$BENCH" --benchmark_filter=BM_UploadFolder --benchmark_format=json >"$WORK/ours.json" 2>/dev/null
  python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print("%.3f %d" % (b["real_time"]/1000.0, b["failures"]))' \
    <"$WORK/ours.json"
}

# lftp_mirror PORT FOLDER REMOTE PARALLEL -> seconds
lftp_mirror() {
  local start end
  start=$(now)
  HOME="$WORK/home" lftp -e "set sftp:connect-program 'ssh -a -x $SSH_OPTS'; set net:max-retries 1; set cmd:fail-exit yes; \
    mirror -R --parallel=$4 $2 $3; quit" "sftp://$USER_NAME:@127.0.0.1:$1" >/dev/null 2>&1 || true
  end=$(now)
  elapsed "$start" "$end"
}

# rclone_copy PORT FOLDER REMOTE TRANSFERS -> seconds
rclone_copy() {
  local start end
  start=$(now)
  HOME="$WORK/home" rclone copy --config /dev/null --transfers "$4" --checkers "$4" --sftp-disable-hashcheck \
    "$2" ":sftp,host=127.0.0.1,port=$1,user=$USER_NAME,key_file=$WORK/user_key,known_hosts_file=$KNOWN:$3" \
    >/dev/null 2>&1 || true
  end=$(now)
  elapsed "$start" "$end"
}

# sftp_put PORT FOLDER REMOTE -> seconds
sftp_put() {
  mkdir -p "$3"
  for f in "$2"/*; do echo "put $f $3/"; done >"$WORK/batch"
  local start end
  start=$(now)
  HOME="$WORK/home" sftp -q $SSH_OPTS -P "$1" -b "$WORK/batch" "$USER_NAME@127.0.0.1" >/dev/null 2>&1 || true
  end=$(now)
  elapsed "$start" "$end"
}

median() { python3 -c 'import statistics,sys; print("%.3f" % statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
check() {  # label folder expected
  local got
  got=$(count_arrived "$2")
  [ "$got" = "$3" ] || echo "$1: $got of $3 files arrived"
}

S="$WORK/site"
ours_t=() p1=() pn=() rc=() failures=0
for round in $(seq 1 "$ROUNDS"); do
  read -r seconds failed < <(ours "$PORT" "$WORK/files" "$S/ours$round" "$CONNECTIONS")
  ours_t+=("$seconds"); failures=$((failures + failed)); check "ours round $round" "$S/ours$round" "$FILES"
  p1+=("$(lftp_mirror "$PORT" "$WORK/files" "$S/lftp1_$round" 1)"); check "lftp --parallel=1 round $round" "$S/lftp1_$round" "$FILES"
  pn+=("$(lftp_mirror "$PORT" "$WORK/files" "$S/lftpn_$round" "$CONNECTIONS")"); check "lftp --parallel=$CONNECTIONS round $round" "$S/lftpn_$round" "$FILES"
  rc+=("$(rclone_copy "$PORT" "$WORK/files" "$S/rclone$round" "$CONNECTIONS")"); check "rclone round $round" "$S/rclone$round" "$FILES"
done
m_ours=$(median "${ours_t[@]}") m_p1=$(median "${p1[@]}") m_pn=$(median "${pn[@]}") m_rc=$(median "${rc[@]}")
printf 'SFTP %d x 1 KiB, median of %d: ours (%d connections) %.3f s [%s], lftp --parallel=1 %.3f s [%s], --parallel=%d %.3f s [%s], rclone --transfers %d %.3f s [%s]\n' \
  "$FILES" "$ROUNDS" "$CONNECTIONS" "$m_ours" "${ours_t[*]}" "$m_p1" "${p1[*]}" "$CONNECTIONS" "$m_pn" "${pn[*]}" "$CONNECTIONS" "$m_rc" "${rc[*]}"
printf 'SFTP burst ratio ours / lftp --parallel=1 %s (goal <= 0.50), ours / lftp --parallel=%d %s (goal <= 0.80), ours / rclone --transfers %d %s (goal <= 0.80), failures %d\n' \
  "$(ratio "$m_ours" "$m_p1")" "$CONNECTIONS" "$(ratio "$m_ours" "$m_pn")" "$CONNECTIONS" "$(ratio "$m_ours" "$m_rc")" "$failures"

BIG_BYTES=$((BIG_FILES * 20000000))
read -r big1 _ < <(ours "$PORT" "$WORK/big" "$S/big_ours1" 1)
read -r bign _ < <(ours "$PORT" "$WORK/big" "$S/big_oursn" "$CONNECTIONS")
bigs=$(sftp_put "$PORT" "$WORK/big" "$S/big_sftp")
check "ours big, one connection" "$S/big_ours1" "$BIG_FILES"
check "sftp -b" "$S/big_sftp" "$BIG_FILES"
mbps() { python3 -c "print('%.0f' % ($BIG_BYTES / $1 / 1e6))"; }
printf 'SFTP %d x 20 MB: ours (1 connection) %.3f s %s MB/s, ours (%d connections) %.3f s %s MB/s, sftp -b put %.3f s %s MB/s\n' \
  "$BIG_FILES" "$big1" "$(mbps "$big1")" "$CONNECTIONS" "$bign" "$(mbps "$bign")" "$bigs" "$(mbps "$bigs")"
printf 'SFTP large files ratio of throughput ours (1 connection) / sftp -b %s (goal >= 0.90)\n' "$(ratio "$bigs" "$big1")"

# At the connections an account has unless told otherwise, and at CONNECTIONS when that differs.
DEFAULT_CONNECTIONS=2
d_p1=$(lftp_mirror "$RELAY_PORT" "$WORK/delayed" "$S/delayed_lftp1" 1)
check "lftp delayed" "$S/delayed_lftp1" "$DELAYED_FILES"
for n in $(printf '%s\n' "$DEFAULT_CONNECTIONS" "$CONNECTIONS" | awk '!seen[$0]++'); do
  read -r d_ours d_failed < <(ours "$RELAY_PORT" "$WORK/delayed" "$S/delayed_ours$n" "$n")
  check "ours delayed, $n connections" "$S/delayed_ours$n" "$DELAYED_FILES"
  printf 'SFTP %d x 1 KiB with 20 ms each way: ours (%d connections) %.3f s, lftp --parallel=1 %.3f s\n' \
    "$DELAYED_FILES" "$n" "$d_ours" "$d_p1"
  printf 'SFTP delayed burst ratio ours (%d connections) / lftp --parallel=1 %s (goal <= 0.50), failures %d\n' \
    "$n" "$(ratio "$d_ours" "$d_p1")" "$d_failed"
done
