#!/usr/bin/env bash
# Bulk run through the main window against Postfix's smtp-sink, beside
# smtp-source and a short Python script sending the same messages; then the
# same over a link of 20 ms round trip (bench/delay_proxy.py).
# $1: folder of the benchmark binaries, $2: output folder.
set -euo pipefail
B=$1
OUT=$2/send
mkdir -p "$OUT"
BENCH=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3
N=10000
. "$BENCH/sink.sh"

export QT_QPA_PLATFORM=offscreen
# The contact databases are made afresh by each benchmark run, then copied for each send.
rm -f "$OUT"/send-template-*
median() { sort -g | sed -n 2p; }
# Three runs of each side, taken in turn; the middle time of each counts.
BULK_RUNS=() SRC_RUNS=() DKIM_RUNS=() MERGE_RUNS=() MERGE_DKIM_RUNS=()
FREEZE=0
for run in 1 2 3; do
  read -r _ S _ MB F < <("$B/send_bench" "$OUT" "$PORT" $N 100000 2>"$OUT/bulk-$N-$run.log")
  BULK_RUNS+=("$S"); BULK_MB=$MB
  # The same run with every message DKIM-signed (RSA, 2048 bits).
  read -r _ S _ _ _ < <("$B/send_bench" "$OUT" "$PORT" $N 100000 dkim 2>"$OUT/bulk-dkim-$N-$run.log")
  DKIM_RUNS+=("$S")
  # Three merge fields in the subject and the body, filled per recipient; unsigned, then signed.
  read -r _ S _ _ _ < <("$B/send_bench" "$OUT" "$PORT" $N 100000 merge 2>"$OUT/bulk-merge-$N-$run.log")
  MERGE_RUNS+=("$S")
  read -r _ S _ _ _ < <("$B/send_bench" "$OUT" "$PORT" $N 100000 dkim merge 2>"$OUT/bulk-merge-dkim-$N-$run.log")
  MERGE_DKIM_RUNS+=("$S")
  FREEZE=$(echo "$F $FREEZE" | awk '{ print ($1 > $2) ? $1 : $2 }')
  T0=$(date +%s.%N)
  /usr/sbin/smtp-source -d -s 1 -m $N -l 5120 -f sender@example.org -t rcpt@example.net 127.0.0.1:$PORT
  T1=$(date +%s.%N)
  SRC_RUNS+=("$(echo "$T1 - $T0" | bc -l)")
done
# One connection over the slow link: the run against one smtp-source session.
RTT_N=500
RTT_BULK_RUNS=() RTT_SRC_RUNS=()
for run in 1 2 3; do
  read -r _ S _ _ _ < <("$B/send_bench" "$OUT" "$RTT_PORT" $RTT_N 10000 2>"$OUT/bulk-rtt20-$run.log")
  RTT_BULK_RUNS+=("$S")
  T0=$(date +%s.%N)
  /usr/sbin/smtp-source -d -s 1 -m $RTT_N -l 5120 -f sender@example.org -t rcpt@example.net 127.0.0.1:$RTT_PORT
  T1=$(date +%s.%N)
  RTT_SRC_RUNS+=("$(echo "$T1 - $T0" | bc -l)")
done
echo "bulk seconds: ${BULK_RUNS[*]}; signed bulk seconds: ${DKIM_RUNS[*]}; merged bulk seconds: ${MERGE_RUNS[*]}; merged signed bulk seconds: ${MERGE_DKIM_RUNS[*]}; smtp-source seconds: ${SRC_RUNS[*]}; bulk over 20 ms seconds: ${RTT_BULK_RUNS[*]}; smtp-source -s 1 over 20 ms seconds: ${RTT_SRC_RUNS[*]}" >"$OUT/runs.txt"
BULK_S=$(printf '%s\n' "${BULK_RUNS[@]}" | median)
SRC_S=$(printf '%s\n' "${SRC_RUNS[@]}" | median)
DKIM_S=$(printf '%s\n' "${DKIM_RUNS[@]}" | median)
RTT_BULK_S=$(printf '%s\n' "${RTT_BULK_RUNS[@]}" | median)
RTT_SRC_S=$(printf '%s\n' "${RTT_SRC_RUNS[@]}" | median)
MERGE_S=$(printf '%s\n' "${MERGE_RUNS[@]}" | median)
MERGE_DKIM_S=$(printf '%s\n' "${MERGE_DKIM_RUNS[@]}" | median)
read -r _ S1K _ _ < <("$B/send_bench" "$OUT" "$PORT" 1000 100000 2>"$OUT/bulk-1000.log")
read -r _ S20K _ _ < <("$B/send_bench" "$OUT" "$PORT" 20000 100000 2>"$OUT/bulk-20000.log")

PY_S=$($PY "$BENCH/send_python.py" "$OUT/python.sqlite" "$PORT" $N)

# The longest freeze of the window again, with two busy processes beside the run.
busy() { while :; do :; done; }
busy & B1=$!
busy & B2=$!
read -r _ _ _ _ FREEZE_LOADED < <("$B/send_bench" "$OUT" "$PORT" $N 100000 2>"$OUT/bulk-$N-loaded.log")
kill $B1 $B2

# The disk's floor: each message waits for one durable write of the outcome before it.
read -r _ FSYNC_MS < <("$B/fsync_latency" "$OUT")

awk -v fsync="$FSYNC_MS" -v freeze="$FREEZE" -v freeze_loaded="$FREEZE_LOADED" -v n=$N -v bulk="$BULK_S" -v src="$SRC_S" -v dkim="$DKIM_S" -v merge="$MERGE_S" -v merge_dkim="$MERGE_DKIM_S" -v rtt_bulk="$RTT_BULK_S" -v rtt_src="$RTT_SRC_S" -v py="$PY_S" -v s1k="$S1K" -v s20k="$S20K" -v mb="$BULK_MB" 'BEGIN {
  printf "bulk_msgs_per_second %.1f\n", n / bulk
  printf "smtp_source_msgs_per_second %.1f\n", n / src
  printf "bulk_vs_smtp_source %.3f\n", (n / bulk) / (n / src)
  printf "bulk_dkim_vs_smtp_source %.3f\n", (n / dkim) / (n / src)
  printf "bulk_merge_vs_smtp_source %.3f\n", (n / merge) / (n / src)
  printf "bulk_merge_dkim_vs_smtp_source %.3f\n", (n / merge_dkim) / (n / src)
  # Over 20 ms of round trip, one connection each.
  printf "bulk_rtt20_vs_smtp_source_s1 %.3f\n", rtt_src / rtt_bulk
  printf "python_script_msgs_per_second %.1f\n", n / py
  printf "bulk_vs_python_script %.3f\n", (n / bulk) / (n / py)
  printf "fdatasync_ms %.3f\n", fsync
  # The most a durable run could reach here even if sending cost nothing.
  printf "bulk_durable_ceiling_vs_smtp_source %.3f\n", (1000 / fsync) / (n / src)
  printf "bulk_per_message_growth %.3f\n", (s20k / 20000) / (s1k / 1000)
  printf "bulk_peak_mb %.1f\n", mb
  printf "bulk_max_freeze_ms %.1f\n", freeze
  printf "bulk_max_freeze_ms_loaded %.1f\n", freeze_loaded
}'
"$B/merge_bench" 2>"$OUT/merge-render.log"
