#!/usr/bin/python3
"""A SIP user agent placing one call over TLS (python3 ssl) or WebSocket
(python3 websockets), for the kit's tests.

sip_ua.py tls PORT CA    INVITE over TLS to 127.0.0.1:PORT, the server checked against CA
sip_ua.py ws PORT        the same over ws://127.0.0.1:PORT/ws, subprotocol "sip"

It prints the final status of each request ("INVITE 200", "BYE 200"), sends
the ACK of the INVITE's 2xx, and ends after the BYE's answer; every read is
bounded.
"""
import asyncio
import re
import socket
import ssl
import sys

BOUND = 20


def request(method, transport, port, cseq, tag=""):
    via = "SIP/2.0/%s 127.0.0.1:%d;branch=z9hG4bK%s%s%d" % (transport, port, transport, method.lower(), cseq)
    return ("%s sip:kit@127.0.0.1 SIP/2.0\r\nVia: %s\r\nMax-Forwards: 70\r\n"
            "From: <sip:ua@127.0.0.1>;tag=ua1\r\nTo: <sip:kit@127.0.0.1>%s\r\n"
            "Call-ID: %s-call-1\r\nCSeq: %d %s\r\nContact: <sip:ua@127.0.0.1:%d;transport=%s>\r\n"
            "Content-Length: 0\r\n\r\n" % (method, via, tag, transport, cseq, "ACK" if method == "ACK" else method,
                                           port, transport.lower()))


def status_and_tag(message):
    status = int(message.split(" ", 2)[1])
    tag = re.search(r"\r\nTo: [^\r]*;tag=([^;\r]+)", message)
    return status, (";tag=" + tag.group(1)) if tag else ""


class StreamLink:
    """SIP messages on a TLS byte stream, framed by Content-Length (RFC 3261 18.3)."""

    def __init__(self, port, ca):
        context = ssl.create_default_context(cafile=ca)
        context.check_hostname = False
        raw = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        self.sock = context.wrap_socket(raw)
        self.pending = b""

    async def send(self, text):
        self.sock.sendall(text.encode())

    async def recv(self):
        while True:
            head, sep, rest = self.pending.partition(b"\r\n\r\n")
            if sep:
                length = re.search(rb"\r\nContent-Length: *(\d+)", head, re.I)
                size = int(length.group(1)) if length else 0
                if len(rest) >= size:
                    self.pending = rest[size:]
                    return (head + sep + rest[:size]).decode()
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            self.pending += chunk

    async def close(self):
        self.sock.close()


class WsLink:
    def __init__(self, ws):
        self.ws = ws

    async def send(self, text):
        await self.ws.send(text)

    async def recv(self):
        message = await asyncio.wait_for(self.ws.recv(), BOUND)
        return message if isinstance(message, str) else message.decode()

    async def close(self):
        await self.ws.close()


async def final(link, method):
    while True:
        message = await link.recv()
        if message.startswith("SIP/2.0 ") and ("CSeq: " in message) and (" " + method + "\r\n") in message:
            status, tag = status_and_tag(message)
            if status >= 200:
                print(method, status, flush=True)
                return status, tag


async def call(kind, port, ca=None):
    if kind == "tls":
        link, transport = StreamLink(port, ca), "TLS"
    else:
        import websockets
        ws = await asyncio.wait_for(
            websockets.connect("ws://127.0.0.1:%d/ws" % port, subprotocols=["sip"]), BOUND)
        link, transport = WsLink(ws), "WS"
    local = 5999
    await link.send(request("INVITE", transport, local, 1))
    status, tag = await final(link, "INVITE")
    if status < 300:
        await link.send(request("ACK", transport, local, 1, tag))
        await link.send(request("BYE", transport, local, 2, tag))
        await final(link, "BYE")
    await link.close()


if __name__ == "__main__":
    asyncio.run(asyncio.wait_for(call(sys.argv[1], int(sys.argv[2]), *sys.argv[3:]), BOUND))
