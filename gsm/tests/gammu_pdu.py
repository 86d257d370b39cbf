#!/usr/bin/env python3
"""Bridge to gammu's SMS PDU codec for the cross-check of our codec.

decode:  each input line is a hexadecimal SMS-SUBMIT PDU with its service
         centre part; prints number, coding, text (UTF-8 as hex), UDH type,
         8-bit reference, part number, part count and class, tab-separated.
deliver: each input line is number, unicode flag (0/1) and text (UTF-8 as
         hex), tab-separated; prints the SMS-DELIVER PDUs that carry it,
         hexadecimal, separated by spaces.
Exits with 3 when gammu is not installed.
"""
import binascii
import datetime
import sys

try:
    import gammu
except ImportError:
    sys.stderr.write("python3-gammu is not installed\n")
    sys.exit(3)

STAMP = datetime.datetime(2012, 3, 11, 15, 42, 8)
DELIVER_DEFAULTS = {
    "Folder": 1, "InboxFolder": 1, "Memory": "", "Location": 0, "Name": "",
    "State": "Read", "MessageReference": 0, "ReplaceMessage": 0,
    "RejectDuplicates": 0, "DeliveryStatus": 0, "ReplyViaSameSMSC": 0,
    "DateTime": STAMP, "SMSCDateTime": STAMP,
}


def decode(line):
    sms = gammu.DecodePDU(binascii.unhexlify(line), SMSC=True)
    text = sms["Text"]
    if isinstance(text, str):
        text = text.encode("utf-8")
    udh = sms["UDH"]
    fields = [sms["Number"], sms["Coding"], binascii.hexlify(text).decode(),
              udh["Type"], udh["ID8bit"], udh["PartNumber"], udh["AllParts"],
              sms["Class"]]
    return "\t".join(str(f) for f in fields)


def deliver(line):
    number, unicode, text = line.split("\t")
    text = binascii.unhexlify(text).decode("utf-8")
    info = {"Class": -1, "Unicode": unicode == "1",
            "Entries": [{"ID": "ConcatenatedTextLong", "Buffer": text}]}
    pdus = []
    for sms in gammu.EncodeSMS(info):
        sms["Number"] = number
        sms["SMSC"] = {"Location": 0, "Number": "+5511"}
        sms["Type"] = "Deliver"
        for key, value in DELIVER_DEFAULTS.items():
            sms[key] = value
        pdus.append(binascii.hexlify(gammu.EncodePDU(sms, "Deliver")).decode().upper())
    return " ".join(pdus)


def main():
    handler = {"decode": decode, "deliver": deliver}[sys.argv[1]]
    for line in sys.stdin.read().splitlines():
        if line:
            print(handler(line))


if __name__ == "__main__":
    main()
