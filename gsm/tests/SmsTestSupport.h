#pragma once
// Helpers of the SMS codec tests: send records and a reader of the fields of
// an SMS-SUBMIT PDU.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gsm/GSM0338Decoder.h"
#include "gsm/HexDecoder.h"
#include "gsm/SmsSendInfo.h"
#include "gsm/UCS2Decoder.h"

namespace smstest {

inline SmsSendInfo SendInfo(const std::string& to, const std::string& text, int coding,
                            const std::string& textCoding = "iso8859-1") {
    SmsSendInfo info;
    strncpy(info.to, to.c_str(), sizeof(info.to) - 1);
    info.text = text.c_str();  // the caller keeps text alive
    info.length = static_cast<int>(text.size());
    info.coding = coding;
    info.textCoding = textCoding;
    return info;
}

inline int Octet(const std::string& hex, size_t at) {
    return static_cast<int>(std::stoul(hex.substr(at, 2), nullptr, 16));
}

// The fields of one SMS-SUBMIT with a relative validity period.
struct Submit {
    std::string serviceCentre;  // its part after the length octet, hexadecimal
    int first = 0;
    std::string destination;  // length, type of address and semi-octets
    int dataCoding = 0;
    std::string validity;
    int userDataLength = 0;
    std::string userData;
    int headerOctets = 0;  // UDHL + 1 when there is a header

    // The part's text: the header and its fill septets left out.
    std::string Text(const std::string& textCoding = "utf-8") const {
        int octets = static_cast<int>(userData.size() / 2);
        if ((dataCoding & 0x0C) == 0x08) {
            return PDU::UCS2Decoder(userData, octets, headerOctets).Decode(textCoding);
        }
        if ((dataCoding & 0x0C) == 0x04) {
            auto bytes = PDU::HexDecoder(userData, octets).Octets();
            return std::string(bytes.begin() + headerOctets, bytes.end());
        }
        int skip = (8 * headerOctets + 6) / 7;
        auto chars =
            PDU::GSM0338Decoder(userData, octets, headerOctets, userDataLength - skip).Characters();
        return std::string(chars.begin(), chars.end());
    }
    std::string Header() const { return userData.substr(0, 2 * headerOctets); }
};

inline Submit ParseSubmit(std::string pdu) {
    Submit s;
    EXPECT_FALSE(pdu.empty());
    if (pdu.empty())
        return s;
    EXPECT_EQ(pdu.back(), '\x1A');
    pdu.pop_back();
    size_t pos = 0;
    int scOctets = Octet(pdu, pos);
    s.serviceCentre = pdu.substr(2, 2 * scOctets);
    pos = 2 + 2 * scOctets;
    s.first = Octet(pdu, pos);
    pos += 4;  // first octet and message reference
    int digits = Octet(pdu, pos);
    size_t destChars = 4 + (digits + 1) / 2 * 2;
    s.destination = pdu.substr(pos, destChars);
    pos += destChars + 2;  // protocol identifier
    s.dataCoding = Octet(pdu, pos);
    s.validity = pdu.substr(pos + 2, 2);
    s.userDataLength = Octet(pdu, pos + 4);
    s.userData = pdu.substr(pos + 6);
    if (s.first & 0x40)
        s.headerOctets = Octet(s.userData, 0) + 1;
    return s;
}

}  // namespace smstest
