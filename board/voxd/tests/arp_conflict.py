#!/usr/bin/python3
# arp_conflict.py <interface> <mac>: answers every ARP request seen on the
# interface with a reply of its own from the MAC given, beside whatever the
# kernel answers; prints "ready" once it is capturing, and ends when
# terminated (or after a minute).
import sys
import threading

from scapy.all import ARP, Ether, sendp, sniff

interface, mac = sys.argv[1], sys.argv[2]


def answer(packet):
    if ARP in packet and packet[ARP].op == 1:
        request = packet[ARP]
        sendp(Ether(dst=request.hwsrc, src=mac) /
              ARP(op=2, hwsrc=mac, psrc=request.pdst, hwdst=request.hwsrc, pdst=request.psrc),
              iface=interface, verbose=False)


def ready():
    print("ready", flush=True)


threading.Thread(target=lambda: sniff(iface=interface, filter="arp", prn=answer, store=False,
                                      started_callback=ready),
                 daemon=True).start()
threading.Event().wait(60)
