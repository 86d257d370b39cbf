#!/usr/bin/python3
"""A SIP-over-WebSocket peer on python3 websockets 10.4, for the kit's tests.

client PORT [PATH] [CA CERT KEY]
    Connects with the subprotocol "sip" (wss when CA is given, with CERT/KEY
    as its certificate), sends an OPTIONS and prints every frame and ping it
    gets: "frame <size> <text head>", "ping <hex>". A frame "fragments"
    makes it send 30000 bytes as one message in fragments; "bye" ends it.
    An upgrade that is refused prints "refused <reason>".
server PORT [CERT KEY]
    Serves one connection: prints "listening <pid>", then "path <path> protocol
    <subprotocol>", answers a SIP request with 200 (its Via, From, To, Call-ID
    and CSeq) and any other message with "echo:" and the message, and exits
    when the connection closes.
Every step is bounded, so that the peer ends by itself.
"""
import asyncio
import os
import re
import ssl
import sys

import websockets
import websockets.legacy.client

BOUND = 20


def say(*words):
    print(*words, flush=True)


class Client(websockets.legacy.client.WebSocketClientProtocol):
    async def pong(self, data=b""):
        say("ping", bytes(data).hex())
        await super().pong(data)


async def client(port, path="/ws", ca=None, cert=None, key=None):
    context = None
    if ca:
        context = ssl.create_default_context(cafile=ca)
        context.check_hostname = False
        context.load_cert_chain(cert, key)
    uri = ("wss" if ca else "ws") + "://127.0.0.1:%d%s" % (port, path)
    try:
        ws = await asyncio.wait_for(
            websockets.connect(uri, subprotocols=["sip"], ssl=context, create_protocol=Client),
            BOUND)
    except Exception as e:  # the refusal is the result
        say("refused", type(e).__name__)
        return
    say("subprotocol", ws.subprotocol)
    await ws.send("OPTIONS sip:kit@127.0.0.1 SIP/2.0\r\nCall-ID: ws1\r\n\r\n")
    while True:
        message = await asyncio.wait_for(ws.recv(), BOUND)
        text = message if isinstance(message, str) else message.decode()
        say("frame", len(text), text[:24].split("\r\n")[0])
        if text == "fragments":
            await ws.send(("%05d" % i) * 300 for i in range(20))
        if text == "bye":
            break
    await asyncio.wait_for(ws.close(), BOUND)


def answer(message):
    if not re.match(r"[A-Z]+ \S+ SIP/2\.0\r\n", message):
        return "echo:" + message
    kept = [line for line in message.split("\r\n")
            if line.split(":")[0] in ("Via", "From", "To", "Call-ID", "CSeq")]
    return "SIP/2.0 200 OK\r\n" + "\r\n".join(kept) + "\r\nContent-Length: 0\r\n\r\n"


async def server(port, cert=None, key=None):
    context = None
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    done = asyncio.get_running_loop().create_future()

    async def serve(ws, path):
        say("path", path, "protocol", ws.subprotocol)
        try:
            async for message in ws:
                await ws.send(answer(message))
        finally:
            if not done.done():
                done.set_result(None)

    async with websockets.serve(serve, "127.0.0.1", port, subprotocols=["sip"], ssl=context):
        say("listening", os.getpid())
        await asyncio.wait_for(done, BOUND)


def main():
    mode, port, rest = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    asyncio.run(client(port, *rest) if mode == "client" else server(port, *rest))


if __name__ == "__main__":
    main()
