#!/usr/bin/env bash
# Our upload queue and FTP client next to lftp, against vsftpd on loopback, in one run:
#   1. 1,000 files of 1 KiB queued at once, until all are on the server; lftp "mirror -R --parallel=1"
#      of the same folder to the same server.
#   2. The same over FTPS (explicit, TLS 1.3 allowed, require_ssl_reuse=YES).
#   3. One file pushed -> complete on the server, each on a fresh connection: p50/p99 over 200 files.
#
#   bench/upload_vs_lftp.sh [build-dir]        # default: build
#   FILES=1000 SAMPLES=200 bench/upload_vs_lftp.sh build-x
#
# Needs vsftpd, lftp and openssl, and root (vsftpd's anonymous uploads go to a folder owned by ftp).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath "${1:-$ROOT/build}")"
BENCH="$BUILD/bin/bench_upload_burst"
[ -x "$BENCH" ] || { echo "build bench_upload_burst first: cmake --build $BUILD --target bench_upload_burst" >&2; exit 1; }
FILES="${FILES:-1000}"
SAMPLES="${SAMPLES:-200}"

missing=()
[ -x /usr/sbin/vsftpd ] || missing+=(vsftpd)
command -v lftp >/dev/null 2>&1 || missing+=(lftp)
command -v openssl >/dev/null 2>&1 || missing+=(openssl)
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/hrd-upload-bench-XXXXXX")"
chmod 755 "$WORK"
VSFTPD_PID=""
stop_server() {
  if [ -n "$VSFTPD_PID" ]; then
    kill "$VSFTPD_PID" 2>/dev/null || true
    wait "$VSFTPD_PID" 2>/dev/null || true
    VSFTPD_PID=""
  fi
}
trap 'stop_server; rm -rf "$WORK"' EXIT

mkdir -p "$WORK/files" /var/run/vsftpd/empty
for i in $(seq -w 1 "$FILES"); do head -c 1024 /dev/urandom >"$WORK/files/f$i.bin"; done
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" >/dev/null 2>&1

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_server TLS(0|1): a fresh, empty pub/ each time.
start_server() {
  local tls="$1"
  rm -rf "$WORK/root"
  mkdir -p "$WORK/root/pub"
  chmod 755 "$WORK/root"
  chown ftp:ftp "$WORK/root/pub"
  PORT="$(free_port)"
  {
    echo "listen=YES"; echo "listen_ipv6=NO"; echo "background=NO"; echo "listen_address=127.0.0.1"
    echo "listen_port=$PORT"; echo "seccomp_sandbox=NO"; echo "anonymous_enable=YES"; echo "local_enable=NO"
    echo "no_anon_password=YES"; echo "anon_root=$WORK/root"; echo "write_enable=YES"
    echo "anon_upload_enable=YES"; echo "anon_mkdir_write_enable=YES"; echo "anon_other_write_enable=YES"
    echo "pasv_enable=YES"; echo "connect_from_port_20=NO"; echo "check_shell=NO"; echo "xferlog_enable=NO"
    echo "max_clients=0"; echo "max_per_ip=0"
    if [ "$tls" = 1 ]; then
      echo "ssl_enable=YES"; echo "allow_anon_ssl=YES"; echo "force_anon_logins_ssl=YES"
      echo "force_anon_data_ssl=YES"; echo "require_ssl_reuse=YES"; echo "ssl_tlsv1=YES"
      echo "ssl_ciphers=HIGH"; echo "rsa_cert_file=$WORK/cert.pem"; echo "rsa_private_key_file=$WORK/key.pem"
    fi
  } >"$WORK/vsftpd.conf"
  /usr/sbin/vsftpd "$WORK/vsftpd.conf" &
  VSFTPD_PID=$!
  for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$PORT),0.2)" 2>/dev/null; then return; fi
    sleep 0.05
  done
  echo "vsftpd did not start" >&2; exit 1
}

count_arrived() { find "$WORK/root/pub" -maxdepth 1 -type f -size 1k | wc -l; }

ours_burst() {
  local tls="$1"
  HRD_BENCH_PORT="$PORT" HRD_BENCH_FOLDER="$WORK/files" HRD_BENCH_REMOTE=/pub HRD_BENCH_TLS="$tls" \
    "$BENCH" --benchmark_filter=BM_UploadFolder --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print("%.3f %d" % (b["real_time"]/1000.0, b["failures"]))'
}

lftp_burst() {
  local tls="$1" settings="set net:max-retries 1; set cmd:fail-exit yes;"
  if [ "$tls" = 1 ]; then
    settings="$settings set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no;"
  else
    settings="$settings set ftp:ssl-allow no;"
  fi
  local start end
  start=$(date +%s.%N)
  lftp -u anonymous, -p "$PORT" -e "$settings mirror -R --parallel=1 $WORK/files /pub/files; quit" 127.0.0.1 >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  python3 -c "print('%.3f' % ($end - $start))"
}

report() {
  local label="$1" ours="$2" ours_failures="$3" ours_arrived="$4" theirs="$5" theirs_arrived="$6"
  printf '%-6s ours %6.3f s (%d/%d arrived, %d failures)   lftp %6.3f s (%d/%d arrived)   ratio %.2f\n' \
    "$label" "$ours" "$ours_arrived" "$FILES" "$ours_failures" "$theirs" "$theirs_arrived" "$FILES" \
    "$(python3 -c "print($ours / $theirs)")"
}

for tls in 0 1; do
  label=$([ "$tls" = 1 ] && echo "FTPS" || echo "FTP")
  start_server "$tls"
  read -r ours failures < <(ours_burst "$tls")
  arrived=$(count_arrived)
  stop_server
  start_server "$tls"
  theirs=$(lftp_burst "$tls")
  theirs_arrived=$(find "$WORK/root/pub/files" -maxdepth 1 -type f -size 1k 2>/dev/null | wc -l)
  stop_server
  report "$label" "$ours" "$failures" "$arrived" "$theirs" "$theirs_arrived"
done

start_server 0
HRD_BENCH_PORT="$PORT" HRD_BENCH_FOLDER="$WORK/files" HRD_BENCH_REMOTE=/pub HRD_BENCH_SAMPLES="$SAMPLES" \
  "$BENCH" --benchmark_filter=BM_OneFileLatency --benchmark_format=json 2>/dev/null |
  python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print("one file, fresh connection: p50 %.2f ms  p99 %.2f ms  (%d samples)" % (b["p50_ms"], b["p99_ms"], b["samples"]))'
stop_server
