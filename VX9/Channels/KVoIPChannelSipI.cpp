#include "VX9/Channels/KVoIPChannelSipI.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"
#include "VX9/vx9api.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/TxProtocolMsg.h"

namespace {

// The parameter codes of the override entries (Q.763 table 5).
constexpr unsigned kBackwardCallIndicators = 0x11;
constexpr unsigned kOptionalBackwardCallIndicators = 0x29;
constexpr unsigned kCauseIndicators = 0x12;
constexpr unsigned kRedirectionInformation = 0x13;
constexpr size_t kMaxDigits = 255;

// A decimal (or 0x / 0 prefixed) integer key as the parameter lists read
// them, with its default when not given. Negative values do not fit any of
// the octet fields they fill, so they are refused with the values above
// `max`.
bool ReadField(const KVoIPChannelSipI::Keys& keys, const char* key, int fallback, int max,
               uint8_t& field) {
    const char* v = keys(key);
    const int value = v ? from_string<int>(v, fallback) : fallback;
    if (value < 0 || value > max)
        return false;
    field = static_cast<uint8_t>(value);
    return true;
}

// A hexadecimal key ("1234" is 0x1234) up to `max`. Absent: true and
// `given` false.
bool ReadHex(const KVoIPChannelSipI::Keys& keys, const char* key, uint32_t max, uint32_t& value,
             bool& given) {
    const char* v = keys(key);
    given = v != nullptr;
    if (!given)
        return true;
    const std::string text = "0x" + std::string(v);
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = strtoull(text.c_str(), &end, 16);
    if (errno != 0 || *end != '\0' || v[0] == '-' || v[0] == '+' || read > max)
        return false;
    value = static_cast<uint32_t>(read);
    return true;
}

bool Digits(const char* text, std::string& digits) {
    if (strlen(text) > kMaxDigits)
        return false;
    digits = text;
    return true;
}

// Override entries in the codec's text form: "11=1234,29=01".
class KOverrides {
public:
    // False when the key's value is out of range; nothing is added for a
    // key not given.
    bool Add(const KVoIPChannelSipI::Keys& keys, const char* key, unsigned code, bool wide) {
        uint32_t value = 0;
        bool given = false;
        if (!ReadHex(keys, key, wide ? 0xFFFF : 0xFF, value, given))
            return false;
        if (given)
            text += rozozi::fstring(wide ? "%s%02x=%04x" : "%s%02x=%02x", text.empty() ? "" : ",",
                                    code, value);
        return true;
    }
    const std::string& Text() const { return text; }

private:
    std::string text;
};

// The redirection number (Q.763 3.46) of an ACM or REL, when its digits
// are given.
bool AddRedirectionNumber(const KVoIPChannelSipI::Keys& keys, ISUPMessage& message) {
    const char* addr = keys("sip_i_redirection_number_addr");
    if (!addr)
        return true;
    auto number = std::make_unique<ISUPRedirectionNumber>();
    if (!ReadField(keys, "sip_i_redirection_number_nature", 3, 127, number->natureOfAddress) ||
        !Digits(addr, number->digits))
        return false;
    number->internalNetworkNumber = 0;
    number->numberPlan = 1;
    message.AddParameter(std::move(number));
    return true;
}

// The encoded bare body; false when the codec refused the message (it logs
// why).
bool Encode(const ISUPMessage& message, voip::KBytes& body) {
    try {
        TxProtocolMsg tx;
        message.Encode(tx);
        const auto sif = tx.Sif();
        body.assign(sif.begin(), sif.end());
        return true;
    } catch (const KBaseException&) {
        return false;
    }
}

// An ACM or ANM: backward call indicators, optional backward call
// indicators, the redirection number where it may be, the end of the
// optional part.
int32_t Backward(const KVoIPChannelSipI::Keys& keys, SS7Message type, bool redirection,
                 voip::KBytes& body) {
    KOverrides overrides;
    if (!overrides.Add(keys, "sip_i_backward_call_ind", kBackwardCallIndicators, true) ||
        !overrides.Add(keys, "sip_i_optional_backward_call_ind", kOptionalBackwardCallIndicators,
                       false))
        return ksInvalidParams;
    ISUPMessage message(type);
    message.SetOverrideText(overrides.Text());
    if (redirection && !AddRedirectionNumber(keys, message))
        return ksInvalidParams;
    message.AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
    return Encode(message, body) ? ksSuccess : ksInvalidParams;
}

}  // namespace

int32_t KVoIPChannelSipI::InitialAddress(const Keys& keys, voip::KBytes& body) {
    auto category = std::make_unique<ISUPCallingPartyCategory>();
    auto called = std::make_unique<ISUPCalledPartyNumber>();
    if (!ReadField(keys, "sip_i_orig_category", 10, 255, category->category) ||
        !ReadField(keys, "sip_i_dest_nature", 3, 127, called->natureOfAddress) ||
        !Digits(keys("sip_i_dest_addr"), called->digits))
        return ksInvalidParams;
    called->internalNetworkNumber = 0;
    called->numberPlan = 1;
    auto calling = std::make_unique<ISUPCallingPartyNumber>();
    if (!ReadField(keys, "sip_i_orig_nature", 3, 127, calling->natureOfAddress) ||
        !ReadField(keys, "sip_i_orig_presentation", 0, 3, calling->presentation) ||
        !ReadField(keys, "sip_i_orig_screening", 0, 3, calling->screening))
        return ksInvalidParams;
    const char* orig = keys("sip_i_orig_addr");
    if (orig && !Digits(orig, calling->digits))
        return ksInvalidParams;

    ISUPMessage message(SS7Message::IAM);
    auto connection = std::make_unique<ISUPNatureOfConnectionInd>();
    connection->echoControlDevice = 1;
    message.AddParameter(std::move(connection));
    message.AddParameter(std::make_unique<ISUPForwardCallInd>());
    message.AddParameter(std::move(category));
    message.AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());  // speech
    message.AddParameter(std::move(called));
    if (orig) {
        calling->numberIncomplete = 0;
        calling->numberPlan = 1;
        message.AddParameter(std::move(calling));
        message.AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
    }
    return Encode(message, body) ? ksSuccess : ksInvalidParams;
}

int32_t KVoIPChannelSipI::AddressComplete(const Keys& keys, bool redirection, voip::KBytes& body) {
    return Backward(keys, SS7Message::ACM, redirection, body);
}

int32_t KVoIPChannelSipI::Answer(const Keys& keys, voip::KBytes& body) {
    return Backward(keys, SS7Message::ANM, false, body);
}

// Cause first, then the redirection number, then the redirection
// information; a release has no end-of-optional-parameters octet.
int32_t KVoIPChannelSipI::Release(const Keys& keys, voip::KBytes& body) {
    KOverrides overrides;
    if (!overrides.Add(keys, "sip_i_cause_ind", kCauseIndicators, true))
        return ksInvalidParams;
    ISUPMessage message(SS7Message::REL);
    if (!AddRedirectionNumber(keys, message) ||
        !overrides.Add(keys, "sip_i_redirection_inf", kRedirectionInformation, true))
        return ksInvalidParams;
    message.SetOverrideText(overrides.Text());
    return Encode(message, body) ? ksSuccess : ksInvalidParams;
}

bool KVoIPChannelSipI::HexBody(const char* text, voip::KBytes& out) {
    const size_t length = strlen(text);
    for (size_t at = 0; at < length; at += 2) {
        const std::string piece = "0x" + std::string(text + at, std::min<size_t>(2, length - at));
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = strtoull(piece.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || value > 0xFF)
            return false;
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}
