#!/usr/bin/python3
"""A link slower than loopback, for the benchmarks: forwards each port from LISTEN_HOST to TARGET_HOST,
each chunk of bytes held DELAY_MS in each direction (so a round trip costs twice that), in order,
ends of stream passed on. Prints "ready" once every port listens.

  delay_proxy.py LISTEN_HOST TARGET_HOST DELAY_MS PORT|FIRST-LAST|LISTEN_PORT:TARGET_PORT...

PORT and FIRST-LAST forward to the same port numbers on TARGET_HOST (an FTP server's control and
passive ports, all of which must come through).
"""

import asyncio
import socket
import sys
import time


def ports_of(given):
    """(listen port, target port) pairs."""
    pairs = []
    for given_one in given:
        if ":" in given_one:
            listen, target = given_one.split(":")
            pairs.append((int(listen), int(target)))
            continue
        first, _, last = given_one.partition("-")
        pairs += [(port, port) for port in range(int(first), int(last or first) + 1)]
    return pairs


async def pump(reader, writer, delay):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    delivering = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            await queue.put((time.monotonic() + delay, data or None))
            if not data:
                break
        await delivering
    except OSError:
        delivering.cancel()
        await asyncio.gather(delivering, return_exceptions=True)


# The connections being forwarded: asyncio holds its tasks weakly, and a task whose client hung up
# would otherwise be collected before it has closed its other end.
FORWARDING = set()


def forwarder(target_host, port, delay):
    async def forward(reader, writer):
        FORWARDING.add(asyncio.current_task())
        try:
            await forward_to_target(reader, writer)
        finally:
            FORWARDING.discard(asyncio.current_task())

    async def forward_to_target(reader, writer):
        try:
            target_reader, target_writer = await asyncio.open_connection(target_host, port)
        except OSError:
            writer.close()
            return
        for w in (writer, target_writer):
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(pump(reader, target_writer, delay), pump(target_reader, writer, delay),
                             return_exceptions=True)
        for w in (writer, target_writer):
            w.close()

    return forward


async def main():
    listen_host, target_host = sys.argv[1], sys.argv[2]
    delay = float(sys.argv[3]) / 1000.0
    servers = [await asyncio.start_server(forwarder(target_host, target, delay), listen_host, listen)
               for listen, target in ports_of(sys.argv[4:])]
    print("ready", flush=True)
    await asyncio.gather(*(server.serve_forever() for server in servers))


asyncio.run(main())
