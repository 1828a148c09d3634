#!/usr/bin/env bash
# Bulk runs over several connections at once, through the main window against
# Postfix's smtp-sink: four on plain loopback against one smtp-source session,
# and eight through a proxy that adds 20 ms of round trip against eight
# smtp-source sessions through the same proxy.
# $1: folder of the benchmark binaries, $2: output folder.
set -euo pipefail
B=$1
OUT=$2/send-conns
mkdir -p "$OUT"
BENCH=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3
. "$BENCH/sink.sh"

export QT_QPA_PLATFORM=offscreen
rm -f "$OUT"/send-template-*
median() { sort -g | sed -n 2p; }
source_seconds() { # PORT SESSIONS MESSAGES
  local t0 t1
  t0=$(date +%s.%N)
  /usr/sbin/smtp-source -d -s "$2" -m "$3" -l 5120 -f sender@example.org -t rcpt@example.net 127.0.0.1:"$1"
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
N=10000 # on loopback
M=2000 # through the proxy
C4=() S1=() C8=() S8=()
for run in 1 2 3; do
  read -r _ S _ _ _ < <("$B/send_bench" "$OUT" "$PORT" $N 100000 conns=4 2>"$OUT/bulk-conns4-$run.log")
  C4+=("$S")
  S1+=("$(source_seconds "$PORT" 1 $N)")
  read -r _ S _ _ _ < <("$B/send_bench" "$OUT" "$RTT_PORT" $M 100000 conns=8 2>"$OUT/bulk-rtt20-conns8-$run.log")
  C8+=("$S")
  S8+=("$(source_seconds "$RTT_PORT" 8 $M)")
done
echo "conns4 seconds: ${C4[*]}; smtp-source seconds: ${S1[*]}; rtt20 conns8 seconds: ${C8[*]}; rtt20 smtp-source -s 8 seconds: ${S8[*]}" >"$OUT/runs.txt"
awk -v n=$N -v m=$M -v c4="$(printf '%s\n' "${C4[@]}" | median)" -v s1="$(printf '%s\n' "${S1[@]}" | median)" \
  -v c8="$(printf '%s\n' "${C8[@]}" | median)" -v s8="$(printf '%s\n' "${S8[@]}" | median)" 'BEGIN {
  printf "bulk_conns4_msgs_per_second %.1f\n", n / c4
  printf "bulk_conns4_vs_smtp_source %.3f\n", s1 / c4
  printf "bulk_rtt20_conns8_msgs_per_second %.1f\n", m / c8
  printf "smtp_source_rtt20_s8_msgs_per_second %.1f\n", m / s8
  printf "bulk_rtt20_conns8_vs_smtp_source_s8 %.3f\n", s8 / c8
}'
