#include "gsm/PduCodec.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "gsm/Charset.h"
#include "gsm/Converter.h"
#include "gsm/GSM0338Encoder.h"
#include "gsm/HexDecoder.h"
#include "gsm/PduLookupTables.h"
#include "gsm/UCS2Decoder.h"

namespace PDU {

namespace {

constexpr char kCtrlZ = 0x1A;                      // TS 27.005 3.5.1: end of the PDU
constexpr size_t kMaxAddressDigits = 20;           // TS 23.040 9.1.2.5: ten octets of semi-octets
constexpr uint8_t kSubmitRelativeValidity = 0x11;  // TP-MTI SMS-SUBMIT, TP-VPF relative
constexpr uint8_t kUdhi = 0x40;
constexpr uint8_t kStatusReportRequest = 0x20;
constexpr const char* kFourDays = "AA";  // TS 23.040 9.2.3.12.1
constexpr uint8_t kIePort16 = 0x05;      // TS 23.040 9.2.3.24.4
constexpr uint8_t kIeConcat8 = 0x00;     // TS 23.040 9.2.3.24.1

// Sizes in the unit of each coding: septets, octets, UTF-16 code units. A
// port header takes 7 octets; with a concatenation element as well the
// header takes 12.
struct CodingLimits {
    int coding;
    int dataCoding;  // low digit of TP-DCS
    size_t single;
    size_t singleWithPort;
    size_t part;
    size_t partWithPort;
};

constexpr CodingLimits kLimits[] = {
    {7, 0x0, 160, 152, 152, 146},
    {8, 0x4, 140, 133, 134, 128},
    {16, 0x8, 70, 66, 67, 64},
};

const CodingLimits* LimitsOf(int coding) {
    for (const CodingLimits& row : kLimits) {
        if (row.coding == coding)
            return &row;
    }
    return nullptr;
}

std::string Hex2(unsigned value) {
    return {ToHex(value >> 4), ToHex(value)};
}

std::string HexOf(const std::string& bytes) {
    return Charset::EncodeNUMtoHEX(bytes.data(), static_cast<int>(bytes.size()));
}

// The characters of a UTF-8 text of n bytes, or -1 when it is not valid.
int CountUtf8(const char* text, size_t n) {
    int count = 0;
    for (size_t i = 0; i < n; ++count) {
        auto lead = static_cast<uint8_t>(text[i]);
        size_t size = lead < 0x80                    ? 1
                      : lead >= 0xC0 && lead <= 0xDF ? 2
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF7 ? 4
                                                     : 0;
        if (size == 0 || i + size > n)
            return -1;
        for (size_t k = 1; k < size; ++k) {
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80)
                return -1;
        }
        i += size;
    }
    return count;
}

bool IsHexText(const std::string& text) {
    if (text.size() % 2 != 0)
        return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string Convert(const std::string& text, const std::string& to, const std::string& from) {
    Converter converter(to + "//TRANSLIT", from, static_cast<unsigned>(4 * text.size() + 16));
    std::vector<char> out = converter.Convert(text.data(), text.size());
    return std::string(out.begin(), out.end());
}

void CheckNumber(const char* number, const char* what) {
    try {
        PduCodec::ScrambleAddress(number);
    } catch (const std::invalid_argument& e) {
        PduCodec::Logger().Warning("Refused %s number \"%.32s\": %s", what, number, e.what());
        throw std::invalid_argument(std::string("invalid ") + what + " number");
    }
}

}  // namespace

PduCodec::PduCodec(std::string textCoding, bool hexEncodeReceived8bit)
    : textCoding(std::move(textCoding)), hexEncodeReceived8bit(hexEncodeReceived8bit) {}

KLogger& PduCodec::Logger() {
    static KLogger logger(klsVX9, 8, "PDU", "pduCodec");
    return logger;
}

std::vector<std::string> PduCodec::Encode(SmsSendInfo& info) {
    const char* text = info.text ? info.text : "";
    if (textCoding == "pdu")
        info.coding = 0;
    if (info.coding == 0)
        return {std::string(text) + kCtrlZ};
    if (textCoding == "utf-8") {
        size_t bytes = info.length > 0 ? strnlen(text, static_cast<size_t>(info.length)) : 0;
        info.length = CountUtf8(text, bytes);
        if (info.length < 0) {
            Logger().Warning("Refused SMS text: invalid UTF-8 text");
            throw std::invalid_argument("invalid UTF-8 text");
        }
    }
    if (!LimitsOf(info.coding)) {
        Logger().Warning("Refused SMS: unknown coding %d", info.coding);
        return {};
    }
    CheckNumber(info.to, "destination");
    if (info.sc[0] != '\0')
        CheckNumber(info.sc, "service centre");

    std::vector<std::string> parts;
    MoreMessagesToSend(info, parts);
    PduHeader header;
    header.destination = info.to;
    header.serviceCentre = info.sc;
    header.statusReport = info.confirm;
    header.port = info.port;
    header.class0 = info.alert;
    header.total = info.total;
    header.index = info.index;
    header.reference = info.ref;
    header.coding = info.coding;
    createPDU(header, parts);
    info.scOctets = header.serviceCentreOctets;
    for (std::string& pdu : parts)
        pdu += kCtrlZ;
    return parts;
}

// The text in the unit that the coding counts: ISO-8859-1 characters for
// 7-bit, octets for 8-bit data, UTF-16 big-endian for UCS-2. Converting the
// whole text first makes every count below exact, whatever the
// transliteration made of a character.
std::string PduCodec::Payload(const SmsSendInfo& info) const {
    std::string text = info.text ? info.text : "";
    switch (info.coding) {
        case 7:
            return textCoding == "iso8859-1" ? text : Convert(text, "iso8859-1", textCoding);
        case 16:
            return Convert(text, kUserDataUcs2Coding, textCoding);
        default:
            if (textCoding != "hex")
                return text;
            if (!IsHexText(text)) {
                Logger().Warning("Refused SMS data: not hexadecimal octets");
                throw std::invalid_argument("invalid hexadecimal data");
            }
            std::vector<uint8_t> octets = HexDecoder::DecodeHEXtoNUM(text, int(text.size() / 2));
            return std::string(octets.begin(), octets.end());
    }
}

void PduCodec::MoreMessagesToSend(SmsSendInfo& info, std::vector<std::string>& parts) {
    parts.clear();
    info.total = info.index = info.ref = 0;
    const CodingLimits* limits = LimitsOf(info.coding);
    std::string payload = Payload(info);
    size_t units = payload.size();
    if (info.coding == 7) {
        units += CountExtendedText(payload.data(), static_cast<int>(payload.size()));
        info.length = static_cast<int>(units);
    } else if (info.coding == 16) {
        units /= 2;
    }
    bool port = info.port >= 0 && info.port <= 0xFFFF;
    if (!limits || units <= (port ? limits->singleWithPort : limits->single)) {
        parts.push_back(payload);
        return;
    }
    info.index = 1;
    info.ref = std::rand() % 256 + 1;
    parts = Split(payload, info.coding, port ? limits->partWithPort : limits->part);
    info.total = static_cast<int>(parts.size());
}

std::vector<std::string> PduCodec::Split(const std::string& payload, int coding,
                                         size_t size) const {
    std::vector<std::string> parts;
    for (size_t pos = 0; pos < payload.size();) {
        size_t take = 0;
        if (coding == 7) {
            take = std::min(size, payload.size() - pos);
            size_t extended = CountExtendedText(payload.data() + pos, static_cast<int>(take));
            // An extension character takes two septets: drop as many
            // characters from the end as the part holds extension ones.
            if (take + extended > size)
                take = extended == take ? size / 2 : take - extended;
        } else if (coding == 16) {
            take = std::min(2 * size, payload.size() - pos);
            // Never separate the halves of a surrogate pair.
            uint8_t lastHigh = static_cast<uint8_t>(payload[pos + take - 2]);
            if (pos + take < payload.size() && lastHigh >= 0xD8 && lastHigh <= 0xDB)
                take -= 2;
        } else {
            take = std::min(size, payload.size() - pos);
            // A UTF-8 character stays whole in one part.
            if (textCoding == "utf-8") {
                while (take > 1 && pos + take < payload.size() &&
                       (static_cast<uint8_t>(payload[pos + take]) & 0xC0) == 0x80) {
                    --take;
                }
            }
        }
        parts.push_back(payload.substr(pos, take));
        pos += take;
    }
    return parts;
}

void PduCodec::createPDU(PduHeader& header, std::vector<std::string>& parts) {
    if (!LimitsOf(header.coding)) {
        parts.clear();
        return;
    }
    for (std::string& part : parts) {
        part = BuildPdu(header, part);
        if (header.total > 0)
            ++header.index;
    }
}

std::string PduCodec::UserDataHeader(const PduHeader& header) const {
    std::string elements;
    if (header.HasPort()) {
        elements += Hex2(kIePort16) + "04" + Hex2(header.port >> 8) + Hex2(header.port) + "0000";
    }
    if (header.total > 0) {
        elements += Hex2(kIeConcat8) + "03" + Hex2(header.reference) + Hex2(header.total) +
                    Hex2(header.index);
    }
    return elements.empty() ? elements : Hex2(elements.size() / 2) + elements;
}

std::string PduCodec::BuildPdu(PduHeader& header, const std::string& part) {
    const CodingLimits& limits = *LimitsOf(header.coding);
    std::string udh = UserDataHeader(header);
    size_t headerOctets = udh.size() / 2;
    std::string userData;
    size_t userDataLength = 0;
    if (header.coding == 7) {
        // Fill septets reserve the header and its fill bits; the header then
        // overwrites their octets.
        std::string septets((8 * headerOctets + 6) / 7, '@');
        septets += part;
        GSM0338Encoder encoder("iso8859-1", std::vector<char>(septets.begin(), septets.end() + 1));
        userData = udh + encoder.HexEncoded().substr(udh.size());
        userDataLength = static_cast<size_t>(encoder.Count());
    } else {
        userData = udh + HexOf(part);
        userDataLength = headerOctets + part.size();
    }
    Logger().Trace("Message encoded in %dbits from %s coding", header.coding, textCoding.c_str());
    if (header.total > 0)
        Logger().Trace("pdudata: %s", userData.c_str());

    std::string pdu;
    if (!header.serviceCentre.empty()) {
        std::string toa;
        std::string semi = ScrambleAddress(header.serviceCentre, &toa);
        header.serviceCentreOctets = static_cast<int>(semi.size() / 2 + 1);
        pdu += Hex2(header.serviceCentreOctets) + toa + semi;
    } else {
        header.serviceCentreOctets = 0;
        pdu += "00";
    }
    unsigned first = kSubmitRelativeValidity;
    if (headerOctets > 0)
        first |= kUdhi;
    if (header.statusReport)
        first |= kStatusReportRequest;
    pdu += Hex2(first) + "00";  // TP-MR: the modem assigns it
    std::string toa;
    std::string destination = ScrambleAddress(header.destination, &toa);
    size_t digits = header.destination.size() - (header.destination[0] == '+' ? 1 : 0);
    pdu += Hex2(static_cast<unsigned>(digits)) + toa + destination + "00";
    pdu += Hex2((header.class0 ? 0x10 : 0x00) | limits.dataCoding);
    pdu += kFourDays;
    pdu += Hex2(static_cast<unsigned>(userDataLength)) + userData;
    return pdu;
}

std::string PduCodec::ScrambleAddress(const std::string& number, std::string* typeOfAddress) {
    bool international = !number.empty() && number[0] == '+';
    std::string digits = international ? number.substr(1) : number;
    if (digits.empty())
        throw std::invalid_argument("empty number");
    if (digits.size() > kMaxAddressDigits)
        throw std::invalid_argument("number too long");
    std::string out;
    for (char c : digits) {
        if (c == '*') {
            out += 'A';
        } else if (c == '#') {
            out += 'B';
        } else if (c >= '0' && c <= '9') {
            out += c;
        } else {
            throw std::invalid_argument("invalid character in number");
        }
    }
    if (out.size() % 2)
        out += 'F';
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    if (typeOfAddress)
        *typeOfAddress = international ? "91" : "81";
    return out;
}

int PduCodec::CountExtendedText(const char* text, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += IsGsmExtended(static_cast<uint8_t>(text[i])) ? 1 : 0;
    return count;
}

std::string PduCodec::EncodeNUMtoHEX(const char* bytes, int count) {
    return Charset::EncodeNUMtoHEX(bytes, count);
}

}  // namespace PDU
