#!/usr/bin/python3
"""A SIP peer that cuts and joins its requests on a connection, for the kit's
framing tests.

stream_peer.py tcp PORT       over TCP to 127.0.0.1:PORT
stream_peer.py tls PORT CA    over TLS, the server checked against CA
stream_peer.py ws PORT        over ws://127.0.0.1:PORT/ws (subprotocol "sip"),
                              framed by hand so that frames can be cut and joined

Each case runs on a connection of its own and prints one line: its name and
the status of every answer in order ("none" without any), "early" when an
answer came before the request was complete, "closed" when the kit closed
the connection, and for the large request the number of Via lines its
answer carries. Cases:
  cut-headers   an OPTIONS in two writes, cut inside its headers
  cut-body      an OPTIONS with a body in two writes, cut inside the body
  two-in-one    two OPTIONS in one write
  big           an OPTIONS of 1000 Via lines (about 50 KB)
  long-length   a Content-Length beyond the body (a stream waits for the rest)
  oversize      a message above 65535 bytes
Over WebSocket the cut ones are one message in two fragments, and
two-in-one is two messages in one write. Every wait is bounded.
"""
import base64
import hashlib
import os
import re
import socket
import ssl
import struct
import sys
import time

BOUND = 20
PAUSE = 0.5  # the time the kit has to answer (wrongly) a part of a request


def request(transport, case, cseq, body="", vias=0, length=None):
    via = "SIP/2.0/%s 127.0.0.1:5999;branch=z9hG4bK%s%d" % (transport, case, cseq)
    more = "".join("Via: SIP/2.0/%s 192.0.2.%d:5060;branch=z9hG4bKhop%04d\r\n" % (transport, i % 250 + 1, i)
                   for i in range(1, vias))
    head = ("OPTIONS sip:kit@127.0.0.1 SIP/2.0\r\nVia: %s\r\n%sMax-Forwards: 70\r\n"
            "From: <sip:peer@127.0.0.1>;tag=p%s\r\nTo: <sip:kit@127.0.0.1>\r\n"
            "Call-ID: %s-%s-%d\r\nCSeq: %d OPTIONS\r\n" % (via, more, case, case, transport, cseq, cseq))
    if body:
        head += "Content-Type: application/sdp\r\n"
    return (head + "Content-Length: %d\r\n\r\n" % (len(body) if length is None else length) + body).encode()


class Stream:
    """SIP messages on a byte stream (TCP, TLS), framed by Content-Length."""

    def __init__(self, kind, port=None, ca=None, sock=None):
        if sock is None:
            sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
            if kind == "tls":
                context = ssl.create_default_context(cafile=ca)
                context.check_hostname = False
                sock = context.wrap_socket(sock)
        sock.settimeout(BOUND)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock = sock
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data.encode() if isinstance(data, str) else data)

    def send_parts(self, parts):
        for part in parts[:-1]:
            self.send(part)
            if self.next(PAUSE) is not None:
                return False
        self.send(parts[-1])
        return True

    def _take(self):
        head, sep, rest = self.pending.partition(b"\r\n\r\n")
        if not sep:
            return None
        found = re.search(rb"\r\n(?:Content-Length|l) *: *(\d+)", head, re.I)
        size = int(found.group(1)) if found else 0
        if len(rest) < size:
            return None
        self.pending = rest[size:]
        return (head + sep + rest[:size]).decode()

    def next(self, timeout):
        """The next message within `timeout` seconds; None without one; EOFError once closed."""
        end = time.monotonic() + timeout
        while True:
            message = self._take()
            if message is not None:
                return message
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except TimeoutError:
                return None
            finally:
                self.sock.settimeout(BOUND)
            if not chunk:
                raise EOFError()
            self.pending += chunk


WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_head(sock):
    """An HTTP head and what came behind it."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise EOFError()
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode(errors="replace"), rest


class WebSocket(Stream):
    """SIP messages in WebSocket text frames (RFC 7118), the client's masked."""

    def __init__(self, port=None, sock=None):
        client = sock is None
        Stream.__init__(self, "ws", port, sock=sock)
        self.client, self.message = client, b""
        if client:
            key = base64.b64encode(os.urandom(16)).decode()
            self.sock.sendall(("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Protocol: sip\r\n\r\n" % (port, key)).encode())
            head, self.pending = read_head(self.sock)
            if not head.startswith("HTTP/1.1 101"):
                raise RuntimeError(head)
        else:
            head, self.pending = read_head(self.sock)
            key = re.search(r"\r\nSec-WebSocket-Key: *([^\r]+)", head, re.I).group(1).strip()
            accept = base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()
            self.sock.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n"
                               "Sec-WebSocket-Protocol: sip\r\n\r\n" % accept).encode())

    def send(self, data):
        """Whole frames (bytes) as they are; a SIP text (str) as one message."""
        self.sock.sendall(self.frame(data.encode()) if isinstance(data, str) else data)

    def frame(self, data, opcode=1, fin=True):
        size = len(data)
        head = bytes([(0x80 if fin else 0) | opcode])
        masked = 0x80 if self.client else 0
        if size < 126:
            head += bytes([masked | size])
        elif size < 65536:
            head += bytes([masked | 126]) + struct.pack("!H", size)
        else:
            head += bytes([masked | 127]) + struct.pack("!Q", size)
        if not self.client:
            return head + data
        mask = os.urandom(4)
        return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))

    def send_parts(self, parts):
        """One message, each part a fragment of it."""
        for i, part in enumerate(parts):
            self.send(self.frame(part, 1 if i == 0 else 0, i == len(parts) - 1))
            if i < len(parts) - 1 and self.next(PAUSE) is not None:
                return False
        return True

    def _take(self):
        while len(self.pending) >= 2:
            size, at = self.pending[1] & 0x7F, 2
            if size == 126:
                if len(self.pending) < 4:
                    return None
                size, at = struct.unpack("!H", self.pending[2:4])[0], 4
            elif size == 127:
                if len(self.pending) < 10:
                    return None
                size, at = struct.unpack("!Q", self.pending[2:10])[0], 10
            mask = b""
            if self.pending[1] & 0x80:
                mask, at = self.pending[at:at + 4], at + 4
            if len(self.pending) < at + size:
                return None
            fin, opcode = self.pending[0] & 0x80, self.pending[0] & 0x0F
            data, self.pending = self.pending[at:at + size], self.pending[at + size:]
            if mask:
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
            if opcode == 9:
                self.send(self.frame(data, 10))
            elif opcode == 8:
                raise EOFError()
            elif opcode in (0, 1, 2):
                self.message += data
                if fin:
                    message, self.message = self.message.decode(), b""
                    return message
        return None


def run(kind, port, ca, case):
    link = WebSocket(port) if kind == "ws" else Stream(kind, port, ca)
    transport = kind.upper()
    words = [case]
    try:
        if case == "cut-headers":
            text = request(transport, case, 1)
            cut = text.index(b"Call-ID") + 4
            complete = link.send_parts([text[:cut], text[cut:]])
            expected = 1
        elif case == "cut-body":
            text = request(transport, case, 1, "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\n" * 8)
            cut = len(text) - 100
            complete = link.send_parts([text[:cut], text[cut:]])
            expected = 1
        elif case == "two-in-one":
            first, second = request(transport, case, 1), request(transport, case, 2)
            link.send(link.frame(first) + link.frame(second) if kind == "ws" else first + second)
            complete, expected = True, 2
        elif case == "big":
            link.send_parts([request(transport, case, 1, vias=1000)])
            complete, expected = True, 1
        elif case == "long-length":
            link.send_parts([request(transport, case, 1, "0123456789", length=100)])
            complete, expected = True, 1 if kind == "ws" else 0
        else:  # oversize
            link.send_parts([request(transport, case, 1, "x" * 70000)])
            complete, expected = True, 0
        if not complete:
            words.append("early")
        answers = 0
        while True:
            # The answers asked for, then a pause for any that should not come.
            message = link.next(BOUND if answers < expected else 2 * PAUSE)
            if message is None:
                break
            answers += 1
            words.append(message.split(" ", 2)[1])
            if case == "big":
                words.append("vias=%d" % len(re.findall(r"\r\nVia: ", message)))
        if not answers:
            words.append("none")
        if case == "oversize":
            link.next(BOUND)
    except (EOFError, ConnectionError, ssl.SSLError):
        words.append("closed")
    print(" ".join(words), flush=True)


if __name__ == "__main__":
    kind, port = sys.argv[1], int(sys.argv[2])
    ca = sys.argv[3] if len(sys.argv) > 3 else None
    for case in ("cut-headers", "cut-body", "two-in-one", "big", "long-length", "oversize"):
        run(kind, port, ca, case)
