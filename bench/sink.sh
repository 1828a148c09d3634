# Sourced by the send benchmarks: Postfix's smtp-sink on a free loopback port
# ($PORT), the same sink behind a proxy that delays every chunk by 10 ms each
# way ($RTT_PORT, bench/delay_proxy.py), both stopped when the script ends.
# Needs $PY, $BENCH and $OUT.
# A free loopback port of four digits (the port box takes four).
free_port() {
  $PY -c 'import socket,random
for p in random.sample(range(2000, 9999), 200):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); s.close(); print(p); break
    except OSError: pass'
}
PORT=$(free_port)
/usr/sbin/smtp-sink -u "$(id -un)" 127.0.0.1:$PORT 2000 >/dev/null 2>&1 &
SINK=$!
RTT_PORT=$(free_port)
"$PY" "$BENCH/delay_proxy.py" "$RTT_PORT" "$PORT" 10 >"$OUT/proxy.log" 2>&1 &
PROXY=$!
trap 'kill $SINK $PROXY 2>/dev/null || true' EXIT
sleep 0.5
