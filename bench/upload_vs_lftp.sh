#!/usr/bin/env bash
# Our upload queue and FTP client next to lftp, against vsftpd on loopback, in one run:
#   1. 1,000 files of 1 KiB queued at once, until all are on the server, by ours on 1, 2 (the
#      account's default) and 4 connections; lftp "mirror -R" of the same folder to the same server
#      with --parallel=1 and --parallel=4. Rounds alternate the five, and each figure is the median
#      of ROUNDS rounds. Ratios: ours at the default against lftp --parallel=1, at 4 connections
#      against --parallel=4, and FTPS against plain FTP at equal connections.
#   2. The same over FTPS: explicit, TLS 1.3 only (the server refuses anything older),
#      require_ssl_reuse=YES, data protected, the certificate checked by both clients.
#   3. The 1,000 files replacing the ones we sent, a catch-up record kept, with the check for changes
#      made on the server on and off (rounds alternating): on must stay within 10 % of off.
#   4. One file pushed -> complete on the server, each on a fresh connection: p50/p99 over 200 files,
#      beside the server's own greeting and login time (bare sockets), the floor under it; once with
#      vsftpd's usual three processes per login and once with its one-process model.
#   5. LINK_FILES (50) of the files over a link with a LINK_MS (20 ms) round trip, as a server on
#      the internet is (a delaying proxy, bench/delay_proxy.py, in front of the same vsftpd), FTP and
#      FTPS, ours and lftp on one connection: where round trips, not the server's processor, set
#      the time.
#
#   bench/upload_vs_lftp.sh [build-dir]        # default: build
#   FILES=1000 SAMPLES=200 ROUNDS=5 bench/upload_vs_lftp.sh build-x
#   SECTIONS="conflict" bench/upload_vs_lftp.sh    # some of: burst conflict latency link
#
# Needs vsftpd, lftp and openssl, and root (vsftpd's anonymous uploads go to a folder owned by ftp).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath "${1:-$ROOT/build}")"
BENCH="$BUILD/bin/bench_upload_burst"
[ -x "$BENCH" ] || { echo "build bench_upload_burst first: cmake --build $BUILD --target bench_upload_burst" >&2; exit 1; }
FILES="${FILES:-1000}"
SAMPLES="${SAMPLES:-200}"
ROUNDS="${ROUNDS:-5}"
SECTIONS="${SECTIONS:-burst conflict latency link}"
LINK_FILES="${LINK_FILES:-50}"
LINK_MS="${LINK_MS:-20}"
wanted() { [[ " $SECTIONS " == *" $1 "* ]]; }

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
PROXY_PID=""
stop_server() {
  local pid
  for pid in "$VSFTPD_PID" "$PROXY_PID"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  VSFTPD_PID="" PROXY_PID=""
}
trap 'stop_server; rm -rf "$WORK"' EXIT

mkdir -p "$WORK/files" /var/run/vsftpd/empty
for i in $(seq -w 1 "$FILES"); do head -c 1024 /dev/urandom >"$WORK/files/f$i.bin"; done
# A certificate both clients can check: for the address they connect to.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" >/dev/null 2>&1
# vsftpd 3.0.3 has no switch for TLS 1.3 alone; OpenSSL's own configuration gives it one.
cat >"$WORK/openssl-tls13.cnf" <<'CNF'
openssl_conf = default_conf
[default_conf]
ssl_conf = ssl_sect
[ssl_sect]
system_default = system_default_sect
[system_default_sect]
MinProtocol = TLSv1.3
CNF

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The server's address (127.0.0.2 behind the delaying proxy) and, when set, its passive ports
# ("FIRST LAST"), which the proxy must forward too.
SERVER_HOST=127.0.0.1
PASV_PORTS=""
# The folder the clients upload.
FOLDER="$WORK/files"

# start_server TLS(0|1) [PROCESSES(three|one)]: a fresh, empty pub/ each time.
start_server() {
  local tls="$1" processes="${2:-three}"
  rm -rf "$WORK/root"
  mkdir -p "$WORK/root/pub"
  chmod 755 "$WORK/root"
  chown ftp:ftp "$WORK/root/pub"
  PORT="$(free_port)"
  {
    echo "listen=YES"; echo "listen_ipv6=NO"; echo "background=NO"; echo "listen_address=$SERVER_HOST"
    echo "listen_port=$PORT"; echo "seccomp_sandbox=NO"; echo "anonymous_enable=YES"; echo "local_enable=NO"
    echo "no_anon_password=YES"; echo "anon_root=$WORK/root"; echo "write_enable=YES"
    echo "anon_upload_enable=YES"; echo "anon_mkdir_write_enable=YES"; echo "anon_other_write_enable=YES"
    echo "pasv_enable=YES"; echo "connect_from_port_20=NO"; echo "check_shell=NO"; echo "xferlog_enable=NO"
    echo "max_clients=0"; echo "max_per_ip=0"
    if [ -n "$PASV_PORTS" ]; then
      read -r first last <<<"$PASV_PORTS"
      echo "pasv_min_port=$first"; echo "pasv_max_port=$last"
    fi
    # No namespaces per login: the one-file latency then measures the client, not the kernel
    # setting up vsftpd's sandbox (as bench/run_e2e.sh's server does).
    echo "isolate=NO"; echo "isolate_network=NO"
    # vsftpd's own fast login for anonymous-only servers: one process per session instead of a
    # session, a pre-login and a post-login process (three forks, most of a login's time here).
    [ "$processes" = one ] && echo "one_process_model=YES"
    if [ "$tls" = 1 ]; then
      echo "ssl_enable=YES"; echo "allow_anon_ssl=YES"; echo "force_anon_logins_ssl=YES"
      echo "force_anon_data_ssl=YES"; echo "require_ssl_reuse=YES"; echo "ssl_tlsv1=YES"
      echo "ssl_ciphers=HIGH"; echo "rsa_cert_file=$WORK/cert.pem"; echo "rsa_private_key_file=$WORK/key.pem"
    fi
  } >"$WORK/vsftpd.conf"
  OPENSSL_CONF="$WORK/openssl-tls13.cnf" /usr/sbin/vsftpd "$WORK/vsftpd.conf" &
  VSFTPD_PID=$!
  for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('$SERVER_HOST',$PORT),0.2)" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if [ "$tls" = 1 ]; then
    # Proof of what was measured: TLS 1.3, and a certificate that checks.
    local proto
    proto=$(openssl s_client -starttls ftp -connect "$SERVER_HOST:$PORT" -CAfile "$WORK/cert.pem" -verify_return_error \
      </dev/null 2>/dev/null | sed -n 's/^New, \(TLSv[0-9.]*\), .*/\1/p' | head -1)
    [ "$proto" = TLSv1.3 ] || { echo "the FTPS server did not speak TLS 1.3 with a good certificate ($proto)" >&2; exit 1; }
  fi
}

count_arrived() { find "$1" -maxdepth 1 -type f -size 1k 2>/dev/null | wc -l; }

# ours_burst TLS REMOTE -> "seconds failures"
ours_burst() {
  local tls="$1" remote="$2"
  SSL_CERT_FILE="$WORK/cert.pem" HRD_BENCH_PORT="$PORT" HRD_BENCH_FOLDER="$FOLDER" HRD_BENCH_REMOTE="$remote" \
    HRD_BENCH_TLS="$tls" HRD_BENCH_VERIFY=1 HRD_BENCH_CONNECTIONS="$CONNECTIONS" \
    "$BENCH" --benchmark_filter=BM_UploadFolder --benchmark_format=json >"$WORK/ours.json" 2>/dev/null
  # Read only once the burst is over: an interpreter starting beside it (a pyenv shim costs half a
  # CPU-second) takes the cores the burst is measured on.
  python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print("%.3f %d" % (b["real_time"]/1000.0, b["failures"]))' \
    <"$WORK/ours.json"
}

# lftp_burst TLS PARALLEL REMOTE -> seconds
lftp_burst() {
  local tls="$1" parallel="$2" remote="$3" settings="set net:max-retries 1; set cmd:fail-exit yes;"
  if [ "$tls" = 1 ]; then
    settings="$settings set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate yes;"
    settings="$settings set ssl:ca-file $WORK/cert.pem;"
  else
    settings="$settings set ftp:ssl-allow no;"
  fi
  local start end
  start=$(date +%s.%N)
  lftp -u anonymous, -p "$PORT" -e "$settings mirror -R --parallel=$parallel $FOLDER $remote; quit" 127.0.0.1 \
    >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  python3 -c "print('%.3f' % ($end - $start))"
}

median() { python3 -c 'import statistics,sys; print("%.3f" % statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

# Ours on 1, 2 (the default) and 4 connections, lftp on 1 and 4, rounds alternating all five.
declare -A M
wanted burst && for tls in 0 1; do
  label=$([ "$tls" = 1 ] && echo "FTPS" || echo "FTP")
  start_server "$tls"
  declare -A runs=()
  failures=0 short=0
  for round in $(seq 1 "$ROUNDS"); do
    for n in 1 2 4; do
      read -r seconds failed < <(CONNECTIONS=$n ours_burst "$tls" "/pub/ours${n}_$round")
      runs[ours$n]+="$seconds "
      failures=$((failures + failed))
      short=$((short + FILES - $(count_arrived "$WORK/root/pub/ours${n}_$round")))
    done
    for p in 1 4; do
      runs[lftp$p]+="$(lftp_burst "$tls" "$p" "/pub/lftp${p}_$round") "
      [ "$(count_arrived "$WORK/root/pub/lftp${p}_$round")" = "$FILES" ] || echo "$label lftp --parallel=$p round $round: files missing"
    done
  done
  stop_server
  for key in ours1 ours2 ours4 lftp1 lftp4; do
    # shellcheck disable=SC2086
    M[$label.$key]=$(median ${runs[$key]})
    printf '%-4s %d x 1 KiB, median of %d: %-6s %6.3f s [%s]\n' "$label" "$FILES" "$ROUNDS" "$key" "${M[$label.$key]}" "${runs[$key]% }"
  done
  printf '%-4s failures %d, files missing %d (goal 0)\n' "$label" "$failures" "$short"
done
if wanted burst; then
  printf 'FTP  ratio ours (2 connections, the default) / lftp --parallel=1 %s (goal <= 0.50)\n' "$(ratio "${M[FTP.ours2]}" "${M[FTP.lftp1]}")"
  printf 'FTP  ratio ours (4 connections) / lftp --parallel=4 %s (goal <= 0.70)\n' "$(ratio "${M[FTP.ours4]}" "${M[FTP.lftp4]}")"
  printf 'FTPS ratio ours (2 connections) / lftp --parallel=1 %s (goal <= 0.80)\n' "$(ratio "${M[FTPS.ours2]}" "${M[FTPS.lftp1]}")"
  for n in 1 2 4; do
    printf 'FTPS ratio FTPS / FTP on %d connection(s) %s (goal <= 1.50)\n' "$n" "$(ratio "${M[FTPS.ours$n]}" "${M[FTP.ours$n]}")"
  done
  printf 'FTPS ratio 4 connections / 1 connection %s (goal <= 0.50)\n' "$(ratio "${M[FTPS.ours4]}" "${M[FTPS.ours1]}")"
fi

# ours_replace CHECK(0|1) REMOTE -> "seconds seconds-to-pass-end failures": the files sent once, then
# timed replacing them, until all are on the server and until the pass has ended.
ours_replace() {
  HRD_BENCH_PORT="$PORT" HRD_BENCH_FOLDER="$WORK/files" HRD_BENCH_REMOTE="$2" HRD_BENCH_CONFLICT_CHECK="$1" \
    "$BENCH" --benchmark_filter=BM_ReplaceFolder --benchmark_format=json >"$WORK/replace.json" 2>/dev/null
  python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print("%.3f %.3f %d" % (b["real_time"]/1000.0, b["to_pass_end"], b["failures"]))' \
    <"$WORK/replace.json"
}

if wanted conflict; then
  start_server 0
  declare -A replace=() replaceEnd=()
  failures=0
  for round in $(seq 1 "$ROUNDS"); do
    for check in 1 0; do
      # Made here, readable by all: vsftpd lists an anonymous user only a folder anyone may read,
      # and answers "226" with nothing in it for a folder it made itself (umask 077).
      install -d -o ftp -g ftp -m 755 "$WORK/root/pub/replace${check}_$round"
      read -r seconds ended failed < <(ours_replace "$check" "/pub/replace${check}_$round")
      replace[$check]+="$seconds "
      replaceEnd[$check]+="$ended "
      failures=$((failures + failed))
    done
  done
  stop_server
  for check in 1 0; do
    label=$([ "$check" = 1 ] && echo "on " || echo "off")
    # shellcheck disable=SC2086
    M[replace$check]=$(median ${replace[$check]})
    # shellcheck disable=SC2086
    M[replaceEnd$check]=$(median ${replaceEnd[$check]})
    printf 'FTP  %d x 1 KiB replacing ours (2 connections), check for changes on the server %s, median of %d: %6.3f s [%s], to the pass end %6.3f s\n' \
      "$FILES" "$label" "$ROUNDS" "${M[replace$check]}" "${replace[$check]% }" "${M[replaceEnd$check]}"
  done
  printf 'FTP  ratio check on / check off %s (goal <= 1.10), to the pass end %s, failures %d\n' \
    "$(ratio "${M[replace1]}" "${M[replace0]}")" "$(ratio "${M[replaceEnd1]}" "${M[replaceEnd0]}")" "$failures"
fi

# latency PROCESSES LABEL: the one-file latency and, beside it, the server alone.
latency() {
  start_server 0 "$1"
  HRD_BENCH_PORT="$PORT" HRD_BENCH_FOLDER="$WORK/files" HRD_BENCH_REMOTE=/pub HRD_BENCH_SAMPLES="$SAMPLES" \
    "$BENCH" --benchmark_filter='BM_OneFileLatency|BM_ServerLogin' --benchmark_format=json >"$WORK/latency.json" 2>/dev/null
  stop_server
  python3 - "$WORK/latency.json" "$2" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours, floor = runs["BM_OneFileLatency"], runs.get("BM_ServerLogin", {})
print("one file, fresh connection, %s: p50 %.2f ms  p99 %.2f ms  (%d samples; goal p50 <= 10, p99 <= 50)"
      % (sys.argv[2], ours["p50_ms"], ours["p99_ms"], ours["samples"]))
if "p50_ms" in floor:
    # What the server alone takes to greet and let a bare socket in: no client gets under it.
    print("  the server alone, greeting and login on bare sockets (the floor under the goal): p50 %.2f ms  p99 %.2f ms; ours above it: p50 %.2f ms"
          % (floor["p50_ms"], floor["p99_ms"], ours["p50_ms"] - floor["p50_ms"]))
PY
}
if wanted latency; then
  latency three "vsftpd as the bursts ran it (three processes per login)"
  latency one "vsftpd one_process_model=YES (one process per login)"
fi

# The same vsftpd on 127.0.0.2, reached through the delaying proxy on 127.0.0.1 (its control port
# and its passive ports, outside the range the system hands out for outgoing connections).
link_server() {
  SERVER_HOST=127.0.0.2
  local first=$((61000 + RANDOM % 4000))
  PASV_PORTS="$first $((first + 15))"
  start_server "$1"
  SERVER_HOST=127.0.0.1
  PASV_PORTS=""
  /usr/bin/python3 "$ROOT/bench/delay_proxy.py" 127.0.0.1 127.0.0.2 "$((LINK_MS / 2))" "$PORT" \
    "$first-$((first + 15))" >"$WORK/proxy.log" 2>&1 &
  PROXY_PID=$!
  for _ in $(seq 100); do
    grep -q ready "$WORK/proxy.log" 2>/dev/null && return 0
    kill -0 "$PROXY_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the delaying proxy did not start: $(cat "$WORK/proxy.log")" >&2
  return 1
}

if wanted link; then
  mkdir -p "$WORK/link-files"
  # A glob, not "find | head": head leaving early would end the script by SIGPIPE.
  all_files=("$WORK"/files/*)
  cp -t "$WORK/link-files" "${all_files[@]:0:$LINK_FILES}"
  FOLDER="$WORK/link-files"
  declare -A L=()
  for tls in 0 1; do
    label=$([ "$tls" = 1 ] && echo "FTPS" || echo "FTP")
    link_server "$tls" || continue
    read -r seconds failed < <(CONNECTIONS=1 ours_burst "$tls" /pub/ours)
    L[$label.ours]=$seconds
    L[$label.lftp]=$(lftp_burst "$tls" 1 /pub/lftp)
    printf '%-4s %d x 1 KiB over a %d ms round trip, 1 connection: ours %6.3f s (failures %d, missing %d), lftp --parallel=1 %6.3f s (missing %d)\n' \
      "$label" "$LINK_FILES" "$LINK_MS" "$seconds" "$failed" "$((LINK_FILES - $(count_arrived "$WORK/root/pub/ours")))" \
      "${L[$label.lftp]}" "$((LINK_FILES - $(count_arrived "$WORK/root/pub/lftp")))"
    stop_server
  done
  FOLDER="$WORK/files"
  if [ -n "${L[FTPS.ours]:-}" ] && [ -n "${L[FTP.ours]:-}" ]; then
    printf 'FTPS ratio FTPS / FTP over a %d ms round trip on 1 connection %s (goal <= 1.50 at equal connections)\n' \
      "$LINK_MS" "$(ratio "${L[FTPS.ours]}" "${L[FTP.ours]}")"
    printf 'FTPS ratio ours / lftp --parallel=1 over a %d ms round trip %s\n' "$LINK_MS" "$(ratio "${L[FTPS.ours]}" "${L[FTPS.lftp]}")"
  fi
fi
