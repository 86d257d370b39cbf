#pragma once
// SMS in PDU mode (3GPP TS 23.040, TS 23.038, TS 27.005): outgoing messages
// become one or more SMS-SUBMIT PDUs in hexadecimal text, long texts split
// into concatenated parts; received SMS-DELIVER and SMS-STATUS-REPORT PDUs
// become a SmsRecvInfo record. One codec object serves one operation.

#include <cstdint>
#include <string>
#include <vector>

#include "ROzozi/KLogger.h"
#include "gsm/AddressElement.h"
#include "gsm/DateTimeElement.h"
#include "gsm/PduHeader.h"
#include "gsm/SmsRecvInfo.h"
#include "gsm/SmsSendInfo.h"

namespace PDU {

class PduStream;

class PduCodec {
public:
    // `textCoding`: coding of outgoing texts and of decoded texts;
    // `hexEncodeReceived8bit`: received 8-bit data is returned as hexadecimal.
    PduCodec(std::string textCoding, bool hexEncodeReceived8bit);

    // The PDUs, each followed by Ctrl-Z; empty for an unknown coding. Throws
    // the conversion errors, and std::invalid_argument for invalid UTF-8 text
    // or a number that the address field cannot hold.
    std::vector<std::string> Encode(SmsSendInfo& info);

    // Splits the message into its parts and sets total, index and ref. A part
    // holds the user data to send: ISO-8859-1 characters for 7-bit coding,
    // the octets themselves for 8-bit data and UCS-2.
    void MoreMessagesToSend(SmsSendInfo& info, std::vector<std::string>& parts);

    // Replaces each part of the list by its PDU.
    void createPDU(PduHeader& header, std::vector<std::string>& parts);

    // Decodes a received PDU; malformed input never fails (missing octets read
    // as 0). Conversion errors of the text leave as exceptions. Returns 0.
    int Decode(const std::string& pdu, SmsRecvInfo& info);

    // The semi-octet form of a number (TS 23.040 9.1.2.3) and its type of
    // address ("91" with a leading "+", else "81"). Throws
    // std::invalid_argument for an empty number, more than 20 digits or a
    // character other than a digit, "*" or "#".
    static std::string ScrambleAddress(const std::string& number,
                                       std::string* typeOfAddress = nullptr);
    // The characters of an ISO-8859-1 text that need the GSM escape.
    static int CountExtendedText(const char* text, int n);
    static std::string EncodeNUMtoHEX(const char* bytes, int count);

    static KLogger& Logger();

    // What the last Decode read.
    struct Tpdu {
        AddressElement serviceCentre;
        int messageType = -1;
        int protocolId = 0;
        int dataCoding = 0;
        bool classPresent = false;
        int messageClass = 0;
        int alphabet = 0;
        int userDataLength = 0;
        AddressElement originator;
        int messageReference = 0;
        AddressElement recipient;
        DateTimeElement dischargeTime;
        int status = -1;
        int parameterIndicator = 0;
        DateTimeElement serviceCentreTime;
        int userDataHeaderLength = 0;
        bool udhi = false, mms = false, rp = false, sri = false, srq = false;
        std::string userData;        // hexadecimal
        std::string headerElements;  // hexadecimal
        std::string text;
    };
    const Tpdu& LastTpdu() const { return tpdu; }

private:
    std::string Payload(const SmsSendInfo& info) const;
    std::vector<std::string> Split(const std::string& payload, int coding, size_t size) const;
    std::string BuildPdu(PduHeader& header, const std::string& part);
    std::string UserDataHeader(const PduHeader& header) const;

    void FetchType(PduStream& stream);
    uint8_t FetchFirstOctet(PduStream& stream);
    void FetchAddress(AddressElement& address, PduStream& stream);
    void FetchTimeStamp(DateTimeElement& stamp, PduStream& stream, const char* what);
    void FetchSmsDelivery(PduStream& stream);
    void FetchSmsStatusReport(PduStream& stream);
    void FetchUserDataHeader(PduStream& stream);
    void FetchUserDataText();
    std::string PduToText(const std::string& userData, int octets, int alphabet, int headerOctets);
    void FetchConcatenation(SmsRecvInfo& info) const;

    std::string textCoding;
    bool hexEncodeReceived8bit;
    Tpdu tpdu;
};

}  // namespace PDU
