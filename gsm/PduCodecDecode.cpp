// The receiving half of the PDU codec: SMS-DELIVER and SMS-STATUS-REPORT.
#include <algorithm>
#include <cstring>

#include "gsm/Charset.h"
#include "gsm/GSM0338Decoder.h"
#include "gsm/HexDecoder.h"
#include "gsm/PduCodec.h"
#include "gsm/PduStream.h"
#include "gsm/UCS2Decoder.h"

namespace PDU {

namespace {

constexpr int kDeliver = 0;  // TS 23.040 9.2.3.1 TP-MTI
constexpr int kStatusReport = 2;
constexpr uint8_t kIeConcat8 = 0x00;   // TS 23.040 9.2.3.24.1
constexpr uint8_t kIeConcat16 = 0x08;  // TS 23.040 9.2.3.24.8

template <size_t N>
void CopyText(char (&to)[N], const std::string& from) {
    size_t n = std::min(from.size(), N - 1);
    memcpy(to, from.data(), n);
    to[n] = '\0';
}

int Alphabet(int dcs) {
    // TS 23.038 4: general data coding, message waiting groups, data coding/class.
    if (dcs < 0x40)
        return (dcs & 0x08) ? 16 : (dcs & 0x04) ? 8 : 7;
    if (dcs >= 0xC0 && dcs <= 0xDF)
        return 7;
    if (dcs >= 0xE0 && dcs <= 0xEF)
        return 16;
    if (dcs >= 0xF0)
        return (dcs & 0x04) ? 8 : 7;
    return 0;
}

void ClearRecord(SmsRecvInfo& info) {
    info.type = 0;
    info.text[0] = '\0';
    info.size = 0;
    info.coding = 0;
    info.reference = 0;
    info.from[0] = info.sc[0] = info.date[0] = info.scDate[0] = '\0';
    info.dataHeader = false;
    info.concatParts = info.concatPartId = info.concatRef = 0;
    info.status = info.serial = info.id = info.pageCount = info.page = -1;
}

}  // namespace

int PduCodec::Decode(const std::string& pdu, SmsRecvInfo& info) {
    PduStream stream(pdu);
    if (textCoding == "pdu")
        textCoding = "iso8859-1";
    tpdu = Tpdu();
    FetchType(stream);
    if (tpdu.messageType == kDeliver)
        FetchSmsDelivery(stream);
    if (tpdu.messageType == kStatusReport)
        FetchSmsStatusReport(stream);

    ClearRecord(info);
    if (tpdu.udhi)
        FetchConcatenation(info);
    if (tpdu.messageType == kStatusReport) {
        info.type = 2;
        info.reference = tpdu.messageReference;
        CopyText(info.from, tpdu.recipient.Text());
        CopyText(info.date, tpdu.dischargeTime.Text());
        CopyText(info.scDate, tpdu.serviceCentreTime.Text());
        info.status = tpdu.status;
        return 0;
    }
    info.type = 1;
    info.alert = tpdu.classPresent && tpdu.messageClass == 0;
    info.coding = tpdu.alphabet;
    info.dataHeader = tpdu.udhi;
    CopyText(info.from, tpdu.originator.Text());
    CopyText(info.date, tpdu.serviceCentreTime.Text());
    CopyText(info.sc, tpdu.serviceCentre.Text());
    if (tpdu.userDataLength != 0) {
        CopyText(info.text, tpdu.text);
        info.size = static_cast<int>(std::min(tpdu.text.size(), sizeof(info.text) - 1));
        Logger().Trace("Decode> Text: %s", info.text);
    }
    return 0;
}

void PduCodec::FetchType(PduStream& stream) {
    stream.Skip(stream.Peek() + 1u);
    tpdu.messageType = stream.Peek() & 0x03;
    stream.Rewind();
}

// The service centre and the first octet, whose low bits both TPDU types
// share (TS 23.040 9.2.3.1, 9.2.3.2, 9.2.3.23).
uint8_t PduCodec::FetchFirstOctet(PduStream& stream) {
    tpdu.serviceCentre.Pop(stream.Pop(), stream);
    uint8_t first = stream.Pop();
    tpdu.messageType = first & 0x03;
    tpdu.mms = first & 0x04;
    tpdu.udhi = first & 0x40;
    return first;
}

// An address whose length octet counts semi-octets (TS 23.040 9.1.2.5).
void PduCodec::FetchAddress(AddressElement& address, PduStream& stream) {
    int semiOctets = stream.Pop();
    address.Pop((semiOctets + 1) / 2 + 1, stream, semiOctets);
}

void PduCodec::FetchTimeStamp(DateTimeElement& stamp, PduStream& stream, const char* what) {
    stamp.Pop(stream);
    if (!stamp.IsDecimal())
        Logger().Notice("SMS %s %s has a semi-octet that is no decimal digit: read as 0 (%s)",
                        what, stamp.Received().c_str(), stamp.Text().c_str());
}

void PduCodec::FetchSmsDelivery(PduStream& stream) {
    uint8_t first = FetchFirstOctet(stream);
    tpdu.sri = first & 0x20;
    tpdu.rp = first & 0x80;
    FetchAddress(tpdu.originator, stream);
    tpdu.protocolId = stream.Pop();
    tpdu.dataCoding = stream.Pop();
    tpdu.classPresent = (tpdu.dataCoding & 0xD0) == 0x10 || tpdu.dataCoding >= 0xF0;
    tpdu.messageClass = tpdu.dataCoding & 0x03;
    tpdu.alphabet = Alphabet(tpdu.dataCoding);
    FetchTimeStamp(tpdu.serviceCentreTime, stream, "service-centre time stamp");
    tpdu.userDataLength = stream.Pop();
    tpdu.userData = stream.RestHex();
    if (tpdu.udhi)
        FetchUserDataHeader(stream);
    if (tpdu.userDataLength != 0)
        FetchUserDataText();
}

void PduCodec::FetchSmsStatusReport(PduStream& stream) {
    tpdu.srq = FetchFirstOctet(stream) & 0x20;
    tpdu.messageReference = stream.Pop();
    FetchAddress(tpdu.recipient, stream);
    FetchTimeStamp(tpdu.serviceCentreTime, stream, "service-centre time stamp");
    FetchTimeStamp(tpdu.dischargeTime, stream, "discharge time");
    tpdu.status = stream.Pop();
    if (stream.Remaining() > 0)
        tpdu.parameterIndicator = stream.Pop();
    tpdu.userData = stream.RestHex();
    if (tpdu.udhi)
        FetchUserDataHeader(stream);
}

void PduCodec::FetchUserDataHeader(PduStream& stream) {
    tpdu.userDataHeaderLength = stream.Pop();
    std::string rest = stream.RestHex();
    size_t chars = std::min(rest.size(), 2 * static_cast<size_t>(tpdu.userDataHeaderLength));
    tpdu.headerElements = rest.substr(0, chars);
    stream.Skip(tpdu.userDataHeaderLength);
}

void PduCodec::FetchUserDataText() {
    int headerOctets = tpdu.udhi ? tpdu.userDataHeaderLength + 1 : 0;
    tpdu.text = PduToText(tpdu.userData, static_cast<int>(tpdu.userData.size() / 2), tpdu.alphabet,
                          headerOctets);
}

std::string PduCodec::PduToText(const std::string& userData, int octets, int alphabet,
                                int headerOctets) {
    Logger().Trace("UserData: %s", userData.c_str());
    Logger().Trace("UserDataLength: %d", tpdu.userDataLength);
    Logger().Trace("UserDataHeaderSize: %d", headerOctets);
    Logger().Trace("DataCodingAlphabet: %d", alphabet);
    std::string text;
    // For 8-bit and UCS-2 the user-data length counts octets; what follows
    // them is not part of the message.
    int dataOctets = std::min(octets, tpdu.userDataLength);
    if (alphabet == 8) {
        HexDecoder data(userData, dataOctets);
        const auto* bytes = reinterpret_cast<const char*>(data.Octets().data());
        text = hexEncodeReceived8bit ? Charset::EncodeNUMtoHEX(bytes, data.Count())
                                     : std::string(bytes, bytes + data.Count());
    } else if (alphabet == 16) {
        text = UCS2Decoder(userData, dataOctets, headerOctets).Decode(textCoding);
    } else if (alphabet == 7) {
        int skip = (8 * headerOctets + 6) / 7;
        int septets = std::max(tpdu.userDataLength - skip, 0);
        text = GSM0338Decoder(userData, octets, headerOctets, septets).Decode(textCoding);
    }
    Logger().Trace("Text: %s", text.c_str());
    Logger().Trace("TextLength: %d", static_cast<int>(text.size()));
    Logger().Trace("DefaultTextCoding: %s", textCoding.c_str());
    return text;
}

// TS 23.040 9.2.3.24: the concatenation element may stand anywhere in the
// header, behind a port element for instance, with an 8-bit or a 16-bit
// reference.
void PduCodec::FetchConcatenation(SmsRecvInfo& info) const {
    std::vector<uint8_t> header =
        HexDecoder::DecodeHEXtoNUM(tpdu.headerElements, int(tpdu.headerElements.size() / 2));
    for (size_t i = 0; i + 1 < header.size();) {
        uint8_t id = header[i];
        size_t size = header[i + 1];
        const uint8_t* value = header.data() + i + 2;
        if (i + 2 + size > header.size())
            break;
        if ((id == kIeConcat8 && size == 3) || (id == kIeConcat16 && size == 4)) {
            size_t refSize = id == kIeConcat8 ? 1 : 2;
            info.concatRef = refSize == 1 ? value[0] : (value[0] << 8 | value[1]);
            info.concatParts = value[refSize];
            info.concatPartId = value[refSize + 1];
            Logger().Trace("SMS> Concat: %d - %d / %d", info.concatRef, info.concatPartId,
                           info.concatParts);
            return;
        }
        i += 2 + size;
    }
}

}  // namespace PDU
