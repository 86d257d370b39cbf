#pragma once
// The description of one outgoing SMS: filled by the GSM channel and the
// modem, read and partly written by the PDU codec.

#include <string>

struct SmsSendInfo {
    char to[1023] = {};          // digits, "*" and "#"; a leading "+" for an international number
    char sc[1025] = {};          // service centre, same form; empty: the modem's own
    int scOctets = 0;            // out: octets of the service-centre part after its length octet
    const char* text = nullptr;  // not owned, NUL-terminated
    // In: bytes of the text. Out: characters of a UTF-8 text; septets for 7-bit
    // coding; -1 after invalid UTF-8.
    int length = 0;
    std::string refs;      // message references of the sent parts (modem)
    int coding = 7;        // 0 the text is a PDU, 7 GSM 7-bit, 8 8-bit data, 16 UCS-2
    int total = 0;         // out: parts of a concatenated message, 0 for one PDU
    int index = 0;         // out: 1 while encoding a concatenated message
    int ref = 0;           // out: concatenation reference
    bool alert = false;    // class 0 (flash) message
    int port = -1;         // destination application port; negative or above 65535: none
    bool confirm = false;  // request a status report
    std::string textCoding = "iso8859-1";  // "iso8859-1", "utf-8", "hex", "pdu" or an iconv name
};
