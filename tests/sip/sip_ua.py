#!/usr/bin/python3
"""A SIP user agent placing or taking one call over TLS (python3 ssl) or
WebSocket (python3 websockets, RFC 7118), for the kit's and the gateway's
tests.

sip_ua.py tls PORT CA    INVITE over TLS to 127.0.0.1:PORT, the server checked against CA
sip_ua.py ws PORT        the same over ws://127.0.0.1:PORT/ws, subprotocol "sip"
sip_ua.py wss PORT CA CERT KEY
                         the same over wss://127.0.0.1:PORT/ws, the server checked against
                         CA, CERT/KEY the client's certificate; the INVITE offers PCMA

It prints the final status of each request ("INVITE 200", "BYE 200"), sends
the ACK of the INVITE's 2xx, and ends after the BYE's answer.

sip_ua.py answer wss CERT KEY
    Serves wss on a free port of 127.0.0.1 with CERT/KEY, subprotocol "sip",
    and prints "listening PORT"; prints "got <method>" for every request,
    answers an INVITE with 200 and an SDP answer (PCMA) and a BYE with 200,
    and ends after the BYE.

Every read is bounded.
"""
import asyncio
import re
import socket
import ssl
import sys

BOUND = 20


def sdp(port):
    return ("v=0\r\no=ua 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio %d RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n" % port)


def request(method, transport, port, cseq, tag="", body=""):
    via = "SIP/2.0/%s 127.0.0.1:%d;branch=z9hG4bK%s%s%d" % (transport, port, transport, method.lower(), cseq)
    kind = "Content-Type: application/sdp\r\n" if body else ""
    return ("%s sip:kit@127.0.0.1 SIP/2.0\r\nVia: %s\r\nMax-Forwards: 70\r\n"
            "From: <sip:ua@127.0.0.1>;tag=ua1\r\nTo: <sip:kit@127.0.0.1>%s\r\n"
            "Call-ID: %s-call-1\r\nCSeq: %d %s\r\nContact: <sip:ua@127.0.0.1:%d;transport=%s>\r\n"
            "%sContent-Length: %d\r\n\r\n%s" % (method, via, tag, transport, cseq, method, port,
                                                transport.lower(), kind, len(body), body))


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


async def call(kind, port, ca=None, cert=None, key=None):
    body = ""
    if kind == "tls":
        link, transport = StreamLink(port, ca), "TLS"
    else:
        import websockets
        context = None
        if kind == "wss":
            context = ssl.create_default_context(cafile=ca)
            context.load_cert_chain(cert, key)
            body = sdp(40000)
        ws = await asyncio.wait_for(
            websockets.connect("%s://127.0.0.1:%d/ws" % (kind, port), subprotocols=["sip"], ssl=context),
            BOUND)
        link, transport = WsLink(ws), kind.upper()
    local = 5999
    await link.send(request("INVITE", transport, local, 1, body=body))
    status, tag = await final(link, "INVITE")
    if status < 300:
        await link.send(request("ACK", transport, local, 1, tag))
        await link.send(request("BYE", transport, local, 2, tag))
        await final(link, "BYE")
    await link.close()


def response(message, status, tag, port, body=""):
    """The answer to a request: its Via, From, To (with our tag), Call-ID and CSeq."""
    head = message.split("\r\n\r\n", 1)[0].split("\r\n")
    kept = [line for line in head[1:] if line.split(":", 1)[0].lower() in ("via", "from", "to", "call-id", "cseq")]
    kept = [line + tag if line.lower().startswith("to:") and ";tag=" not in line else line for line in kept]
    kind = "Content-Type: application/sdp\r\n" if body else ""
    return ("SIP/2.0 %d %s\r\n%s\r\nContact: <sip:ua@127.0.0.1:%d;transport=wss>\r\n%sContent-Length: %d\r\n\r\n%s"
            % (status, "OK", "\r\n".join(kept), port, kind, len(body), body))


async def answer(kind, cert, key):
    import websockets
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    done = asyncio.get_running_loop().create_future()

    async def serve(ws, path=None):
        link = WsLink(ws)
        while not done.done():
            try:
                message = await link.recv()
            except Exception:
                return
            method = message.split(" ", 1)[0]
            if method.startswith("SIP/"):
                continue
            print("got", method, flush=True)
            if method == "INVITE":
                await link.send(response(message, 200, ";tag=ua2", port, sdp(40002)))
            elif method == "BYE":
                await link.send(response(message, 200, "", port))
                done.set_result(True)
            elif method != "ACK":
                await link.send(response(message, 200, "", port))

    server = await websockets.serve(serve, "127.0.0.1", 0, subprotocols=["sip"], ssl=context)
    port = server.sockets[0].getsockname()[1]
    print("listening", port, flush=True)
    await asyncio.wait_for(done, 3 * BOUND)
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    if sys.argv[1] == "answer":
        asyncio.run(answer(*sys.argv[2:]))
    else:
        asyncio.run(asyncio.wait_for(call(sys.argv[1], int(sys.argv[2]), *sys.argv[3:]), BOUND))
