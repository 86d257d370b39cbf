#!/usr/bin/python3
"""The far end of one call with the kit, over TLS or WebSocket (sipp plays it
over UDP and TCP), for the kit's tests of how calls end whatever the far end
does.

far_end.py tls|ws answer BEHAVIOUR [CERT KEY]
    Listens on 127.0.0.1 (TLS with CERT/KEY; WebSocket: ws, path and
    subprotocol not checked) and prints "listening PORT PID"; plays BEHAVIOUR
    to the kit's INVITE:
      silent          says nothing
      ring-silent     100 and 180, then nothing (not even to a CANCEL)
      busy            503
      bye-before-ack  200, and at once its own BYE
      cancel-crossing 180; on the CANCEL, 200 to the INVITE before the 200 to the CANCEL
far_end.py tls|ws call BEHAVIOUR PORT [CA]
    Calls the kit at 127.0.0.1:PORT:
      no-ack          never acknowledges the 200
      bye-not-ack     answers the 200 with a BYE instead of the ACK
      cancel-at-once  the CANCEL right behind the INVITE (one write)
Every message it gets is printed as "got <method>" or "got <status> <method>";
in both modes it answers the kit's BYE with 200 and acknowledges a final
answer above 299. It runs until killed, or for a bound.
"""
import os
import re
import socket
import ssl
import sys

from stream_peer import Stream, WebSocket

BOUND = 60


def say(*words):
    print(*words, flush=True)


def parse(text):
    head = text.split("\r\n\r\n", 1)[0].split("\r\n")
    first, headers = head[0], []
    for line in head[1:]:
        name, _, value = line.partition(":")
        headers.append((name.strip(), value.strip()))
    return first, headers


def header(headers, name):
    return next((v for n, v in headers if n.lower() == name.lower()), "")


class FarEnd:
    def __init__(self, link, transport, local_port):
        self.link, self.transport, self.port = link, transport, local_port
        self.tag = "far%d" % os.getpid()
        self.cseq = 0
        self.dialog = None  # (Call-ID, kit's tag, kit's URI) of the call answered

    def contact(self):
        return "<sip:far@127.0.0.1:%d;transport=%s>" % (self.port, self.transport.lower())

    def answer(self, request, status, phrase, contact=False):
        first, headers = parse(request)
        lines = ["SIP/2.0 %d %s" % (status, phrase)]
        lines += ["Via: " + v for n, v in headers if n.lower() == "via"]
        to = header(headers, "To")
        if ";tag=" not in to and status > 100:
            to += ";tag=" + self.tag
        lines += ["From: " + header(headers, "From"), "To: " + to, "Call-ID: " + header(headers, "Call-ID"),
                  "CSeq: " + header(headers, "CSeq")]
        if contact:
            lines.append("Contact: " + self.contact())
        self.link.send("\r\n".join(lines) + "\r\nContent-Length: 0\r\n\r\n")

    def request(self, method, uri, call_id, from_tag, to, to_tag="", cseq=None):
        if cseq is None:
            self.cseq += 1
            cseq = self.cseq
        branch = "z9hG4bK%s%d%d" % (method.lower(), os.getpid(), cseq)
        to_text = "<%s>" % to + (";tag=" + to_tag if to_tag else "")
        text = ("%s %s SIP/2.0\r\nVia: SIP/2.0/%s 127.0.0.1:%d;branch=%s\r\nMax-Forwards: 70\r\n"
                "From: <sip:far@127.0.0.1>;tag=%s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
                "Contact: %s\r\nContent-Length: 0\r\n\r\n"
                % (method, uri, self.transport, self.port, branch, from_tag, to_text, call_id, cseq,
                   "ACK" if method == "ACK" else method, self.contact()))
        return text

    def kit_bye(self, call_id, kit_tag, kit_uri):
        """The far end's own BYE in the dialog of the call it answered."""
        return self.request("BYE", kit_uri, call_id, self.tag, kit_uri, kit_tag)

    def serve(self, behaviour):
        """The kit calls: plays `behaviour` and answers what follows."""
        invite = None
        while True:
            text = self.link.next(BOUND)
            if text is None:
                return
            first, headers = parse(text)
            method = first.split(" ", 1)[0]
            cseq_method = header(headers, "CSeq").split(" ")[-1]
            say("got " + (method if method != "SIP/2.0" else first.split(" ")[1] + " " + cseq_method))
            if method == "INVITE" and invite is None:
                invite = text
                if behaviour == "ring-silent":
                    self.answer(text, 100, "Trying")
                    self.answer(text, 180, "Ringing", True)
                elif behaviour == "busy":
                    self.answer(text, 503, "Service Unavailable")
                elif behaviour == "bye-before-ack":
                    self.answer(text, 200, "OK", True)
                    kit = re.search(r"<([^>]*)>", header(headers, "From")).group(1)
                    kit_tag = header(headers, "From").split(";tag=")[1].split(";")[0]
                    self.link.send(self.kit_bye(header(headers, "Call-ID"), kit_tag, kit))
                elif behaviour == "cancel-crossing":
                    self.answer(text, 180, "Ringing", True)
            elif method == "CANCEL" and behaviour == "cancel-crossing":
                self.answer(invite, 200, "OK", True)
                self.answer(text, 200, "OK")
            elif method == "BYE":
                self.answer(text, 200, "OK")

    def call(self, behaviour, kit_port):
        uri = "sip:kit@127.0.0.1:%d;transport=%s" % (kit_port, self.transport.lower())
        call_id = "far-%s-%s-%d" % (behaviour, self.transport, os.getpid())
        invite = self.request("INVITE", uri, call_id, self.tag, "sip:kit@127.0.0.1")
        if behaviour == "cancel-at-once":
            cancel = invite.replace(" INVITE\r\n", " CANCEL\r\n").replace("INVITE sip:", "CANCEL sip:", 1)
            if isinstance(self.link, WebSocket):
                self.link.send(self.link.frame(invite.encode()) + self.link.frame(cancel.encode()))
            else:
                self.link.send(invite + cancel)
        else:
            self.link.send(invite)
        while True:
            text = self.link.next(BOUND)
            if text is None:
                return
            first, headers = parse(text)
            method = first.split(" ", 1)[0]
            cseq_method = header(headers, "CSeq").split(" ")[-1]
            if method != "SIP/2.0":
                say("got " + method)
                if method == "BYE":
                    self.answer(text, 200, "OK")
                continue
            status = int(first.split(" ")[1])
            say("got %d %s" % (status, cseq_method))
            to_tag = header(headers, "To").split(";tag=")[1].split(";")[0] if ";tag=" in header(headers, "To") else ""
            if cseq_method == "INVITE" and status >= 300:
                ack = self.request("ACK", uri, call_id, self.tag, "sip:kit@127.0.0.1", to_tag, cseq=1)
                # RFC 3261 17.1.1.3: the ACK of a failure has the INVITE's branch.
                branch = re.search(r"branch=([^;\r]+)", invite).group(1)
                self.link.send(re.sub(r"branch=[^;\r]+", "branch=" + branch, ack, count=1))
            elif cseq_method == "INVITE" and status >= 200 and behaviour == "bye-not-ack":
                self.link.send(self.request("BYE", uri, call_id, self.tag, "sip:kit@127.0.0.1", to_tag))


def main():
    transport, mode, behaviour = sys.argv[1].upper(), sys.argv[2], sys.argv[3]
    if mode == "answer":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.settimeout(BOUND)
        port = listener.getsockname()[1]
        say("listening %d %d" % (port, os.getpid()))
        sock, _ = listener.accept()
        if transport == "TLS":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(sys.argv[4], sys.argv[5])
            sock = context.wrap_socket(sock, server_side=True)
        link = WebSocket(sock=sock) if transport == "WS" else Stream("tls", sock=sock)
        FarEnd(link, transport, port).serve(behaviour)
    else:
        kit_port = int(sys.argv[4])
        if transport == "WS":
            link = WebSocket(kit_port)
        else:
            link = Stream("tls", kit_port, sys.argv[5] if len(sys.argv) > 5 else None)
        local = link.sock.getsockname()[1]
        say("calling %d %d" % (local, os.getpid()))
        FarEnd(link, transport, local).call(behaviour, kit_port)


if __name__ == "__main__":
    try:
        main()
    except (EOFError, ConnectionError, ssl.SSLError, OSError) as e:
        say("ended " + type(e).__name__)
