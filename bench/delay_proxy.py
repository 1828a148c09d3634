#!/usr/bin/env python3
"""A TCP proxy on loopback that makes a link slower by a fixed delay.

Every chunk read from one side is written to the other side DELAY
milliseconds after it was read (10 by default each way: a round trip of
20 ms), in the order read. Chunks are neither merged nor split by the proxy:
each read goes out as one write, at its own time, and reading goes on while
earlier chunks wait, so the delay adds latency without limiting throughput.
A side's end of stream (and a reset) reaches the other side after the same
delay, behind the bytes before it.

    delay_proxy.py LISTEN_PORT TARGET_PORT [DELAY_MS] [TARGET_HOST]

LISTEN_PORT 0 picks a free port. Once listening, the proxy prints
"port N" on a line of its own and flushes it; it runs until killed.
"""
import asyncio
import socket
import sys


def _no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def _pump(reader, writer, delay):
    """Copies reader to writer, each chunk `delay` seconds after it came."""
    queue = asyncio.Queue()
    loop = asyncio.get_running_loop()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        try:
            if writer.can_write_eof():
                writer.write_eof()
        except OSError:
            pass

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            queue.put_nowait((loop.time() + delay, data if data else None))
            if not data:
                break
    except (ConnectionError, OSError):
        queue.put_nowait((loop.time() + delay, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def _serve(listen_port, target_host, target_port, delay):
    async def connection(client_reader, client_writer):
        _no_delay(client_writer)
        try:
            server_reader, server_writer = await asyncio.open_connection(target_host, target_port)
        except OSError:
            client_writer.close()
            return
        _no_delay(server_writer)
        await asyncio.gather(_pump(client_reader, server_writer, delay), _pump(server_reader, client_writer, delay))
        for w in (client_writer, server_writer):
            try:
                w.close()
            except OSError:
                pass

    server = await asyncio.start_server(connection, "127.0.0.1", listen_port)
    port = server.sockets[0].getsockname()[1]
    print(f"port {port}", flush=True)
    async with server:
        await server.serve_forever()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    listen_port = int(sys.argv[1])
    target_port = int(sys.argv[2])
    delay = (float(sys.argv[3]) if len(sys.argv) > 3 else 10.0) / 1000.0
    target_host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
    try:
        asyncio.run(_serve(listen_port, target_host, target_port, delay))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
