#include "KIsdn/Q931/Q931RxMsg.h"

#include <cstring>

#include "KIsdn/Q931/Q931MsgTypes.h"

namespace {
constexpr uint32_t kFirstIeOffset = kQ931HeaderLength;
constexpr uint8_t kSingleOctetBit = 0x80;
constexpr uint8_t kExtensionBit = 0x80;
constexpr size_t kMaxDigits = 21;

bool IsSingleOctet(uint8_t id) {
    return (id & kSingleOctetBit) != 0;
}

// The element at offset, when it lies wholly inside the message.
bool ElementAt(const uint8_t* data, uint32_t length, uint32_t offset, Q931Ie& ie) {
    if (offset >= length)
        return false;
    ie.id = data[offset];
    ie.offset = offset;
    if (IsSingleOctet(ie.id)) {
        ie.contents = nullptr;
        ie.length = 0;
        return true;
    }
    if (offset + 1 >= length)
        return false;
    ie.length = data[offset + 1];
    if (offset + 2 + ie.length > length)
        return false;
    ie.contents = data + offset + 2;
    return true;
}

uint32_t NextOffset(const Q931Ie& ie) {
    return ie.offset + (IsSingleOctet(ie.id) ? 1 : 2 + ie.length);
}

int DecodeOctet3(const Q931Ie& ie, uint8_t& value) {
    if (ie.length == 0)
        return kIeAbsent;
    value = ie.contents[0];
    return kIeDecoded;
}

// Q.931 4.5.5: information transfer capability in bits 5 to 1 of octet 3.
int DecodeBearer(const Q931Ie& ie, uint8_t& capability) {
    if (ie.length == 0)
        return kIeAbsent;
    capability = ie.contents[0] & 0x1F;
    return kIeDecoded;
}

// Q.931 4.5.12: octet 3a follows octet 3 unless octet 3 ends the group.
int DecodeCause(const Q931Ie& ie, Q931Cause& cause) {
    if (ie.length == 0)
        return kIeAbsent;
    const uint32_t at = (ie.contents[0] & kExtensionBit) ? 1 : 2;
    if (ie.length <= at)
        return kIeRefused;
    cause.value = ie.contents[at] & 0x7F;
    return kIeDecoded;
}

// Q.931 4.5.23: octet 4 holds the progress description.
int DecodeProgress(const Q931Ie& ie, Q931ProgInd& progress) {
    if (ie.length == 0)
        return kIeAbsent;
    if (ie.length < 2)
        return kIeRefused;
    progress.description = ie.contents[1] & 0x7F;
    return kIeDecoded;
}

void AddSlotMap(const Q931Ie& ie, uint32_t from, Q931ChannelId& channel) {
    uint32_t map = 0;
    uint32_t octets = 0;
    for (uint32_t i = from; i < ie.length && octets < 4; ++i, ++octets)
        map = (map << 8) | ie.contents[i];
    for (unsigned n = 0; n < 32; ++n)
        if (map & (1u << n))
            channel.channels.push_back(static_cast<uint8_t>(n));
}

// Q.931 4.5.13, primary-rate interface.
int DecodeChannelId(const Q931Ie& ie, Q931ChannelId& channel) {
    if (ie.length == 0)
        return kIeAbsent;
    const uint8_t octet3 = ie.contents[0];
    channel.exclusive = (octet3 >> 3) & 1;
    if (octet3 & 0x40 || octet3 & 0x04)  // interface identifier or D channel: not supported
        return kIeRefused;
    if ((octet3 & 0x03) == 0x03) {
        channel.channel = Q931ChannelId::AnyChannel;
        return kIeAbsent;
    }
    if (ie.length < 2)
        return kIeRefused;
    const uint8_t octet32 = ie.contents[1];
    if (((octet32 >> 5) & 0x03) != 0 || (octet32 & 0x0F) != 0x03)
        return kIeRefused;
    channel.channels.clear();
    if (octet32 & 0x10) {
        channel.kind = Q931ChannelId::SlotMap;
        AddSlotMap(ie, 2, channel);
        return kIeDecoded;
    }
    channel.kind = Q931ChannelId::OneChannel;
    if (ie.length < 3)
        return kIeRefused;
    channel.channel = ie.contents[2] & 0x7F;
    if (ie.length >= 4) {
        channel.kind = Q931ChannelId::ChannelList;
        for (uint32_t i = 2; i < ie.length; ++i)
            channel.channels.push_back(ie.contents[i] & 0x7F);
    }
    return kIeDecoded;
}

// Q.932 8.2.3: the protocol profile octet, then the components.
int DecodeFacility(const Q931Ie& ie, Q931Facility& facility) {
    if (ie.length == 0)
        return kIeAbsent;
    facility.length = static_cast<int32_t>(ie.length - 1);
    memcpy(facility.octets, ie.contents + 1, ie.length - 1);
    return kIeDecoded;
}

int DecodeDisplay(const Q931Ie& ie, Q931Display& display) {
    if (ie.length == 0)
        return kIeAbsent;
    const uint32_t kept =
        ie.length < sizeof display.characters ? ie.length : sizeof display.characters;
    display.length = static_cast<uint8_t>(kept);
    memcpy(display.characters, ie.contents, kept);
    return kIeDecoded;
}

int DecodePresence(const Q931Ie&, Q931Presence& present) {
    present = 1;
    return kIeDecoded;
}

// Copies the digits from offset on; false for more than 21.
bool CopyDigits(const Q931Ie& ie, uint32_t from, char (&digits)[22]) {
    const uint32_t count = ie.length > from ? ie.length - from : 0;
    digits[0] = '\0';
    if (count > kMaxDigits)
        return false;
    memcpy(digits, ie.contents + from, count);
    digits[count] = '\0';
    return true;
}

// Q.931 4.5.10: octet 3a (presentation, screening) unless octet 3 ends the
// group.
int DecodeCalling(const Q931Ie& ie, Q931CallingPartyNumber& number) {
    if (ie.length == 0)
        return kIeAbsent;
    const uint8_t octet3 = ie.contents[0];
    number.typeAndPlan = octet3 & 0x7F;
    uint32_t digitsFrom = 1;
    if (octet3 & kExtensionBit) {
        number.presentation = -1;
        number.screening = -1;
    } else {
        if (ie.length < 2)
            return kIeRefused;
        number.presentation = static_cast<int8_t>((ie.contents[1] >> 5) & 0x03);
        number.screening = static_cast<int8_t>(ie.contents[1] & 0x03);
        digitsFrom = 2;
    }
    return CopyDigits(ie, digitsFrom, number.digits) ? kIeDecoded : kIeRefused;
}

// Q.931 4.5.8: type of number and numbering plan, then the digits; the type
// and plan are kept even when the digits are refused.
int DecodeCalled(const Q931Ie& ie, Q931CalledPartyNumber& number) {
    if (ie.length == 0)
        return kIeAbsent;
    number.typeAndPlan = ie.contents[0] & 0x7F;
    return CopyDigits(ie, 1, number.digits) ? kIeDecoded : kIeRefused;
}

// Q.931 4.5.9 and 4.5.11: a subaddress of up to 20 octets.
int DecodeSubaddress(const Q931Ie& ie, Q931CallingPartySubaddress& subaddress) {
    if (ie.length == 0)
        return kIeAbsent;
    const uint32_t information = ie.length - 1;
    if (information > sizeof subaddress.information)
        return kIeRefused;
    subaddress.type = (ie.contents[0] >> 4) & 0x07;
    subaddress.oddEven = (ie.contents[0] >> 3) & 0x01;
    subaddress.length = static_cast<int32_t>(information);
    memcpy(subaddress.information, ie.contents + 1, information);
    return kIeDecoded;
}

// Q.931 4.5.17: octet 4 holds the characteristics identification.
int DecodeHlc(const Q931Ie& ie, uint8_t& characteristics) {
    if (ie.length == 0)
        return kIeAbsent;
    if (ie.length < 2)
        return kIeRefused;
    characteristics = ie.contents[1] & 0x7F;
    return kIeDecoded;
}

int DecodeUserUser(const Q931Ie& ie, Q931UserUser& userUser) {
    if (ie.length == 0)
        return kIeAbsent;
    userUser.protocolDiscriminator = ie.contents[0];
    userUser.length = static_cast<int32_t>(ie.length - 1);
    memcpy(userUser.information, ie.contents + 1, ie.length - 1);
    return kIeDecoded;
}

// Fills the chain from the repeated elements; the holders beyond those found
// are cut.
template <typename Holder>
int DecodeChain(const uint8_t* data, uint32_t length, uint8_t id, Holder& first, unsigned limit,
                int (*decode)(const Q931Ie&, Holder&)) {
    Q931Ie ie;
    if (!Q931RxMsg_findIe(data, length, id, ie))
        return kIeAbsent;
    const int result = decode(ie, first);
    Holder* last = &first;
    for (unsigned taken = 1; taken < limit; ++taken) {
        Q931Ie next;
        if (!Q931RxMsg_findIe(data, length, id, next, &ie))
            break;
        ie = next;
        if (!last->next)
            last->next = new Holder();
        if (decode(next, *last->next) != kIeDecoded)
            break;  // the holder made for it is cut below
        last = last->next;
    }
    DeleteChain(last->next);
    return result;
}
}  // namespace

Q931RxProtMsg::Q931RxProtMsg(int nai, const uint8_t* bytes, uint32_t size, uint8_t origin)
    : data(bytes), length(size), originLink(origin) {
    this->nai = nai;
    msgType = size >= kQ931HeaderLength ? Q931MsgType_event(bytes[4]) : kQ931UnrecognisedMsg;
    srcModule = imQ931;
    dstModule = imQ931;
}

bool Q931RxMsg_headerFits(const uint8_t* data, uint32_t length) {
    if (!data || length < kQ931HeaderLength)
        return false;
    const uint32_t callRefLength = data[1] & 0x0F;
    return 2 + callRefLength < length;
}

uint32_t Q931RxMsg_callRef(const uint8_t* data) {
    return static_cast<uint32_t>(data[2]) * 256 + data[3];
}

uint8_t Q931RxMsg_type(const uint8_t* data) {
    return data[4];
}

bool Q931RxMsg_findIe(const uint8_t* data, uint32_t length, uint8_t id, Q931Ie& found,
                      const Q931Ie* after) {
    Q931Ie ie;
    for (uint32_t offset = after ? NextOffset(*after) : kFirstIeOffset;
         ElementAt(data, length, offset, ie); offset = NextOffset(ie)) {
        if (ie.id == id) {
            found = ie;
            return true;
        }
    }
    return false;
}

bool Q931RxMsg_failsComprehension(const uint8_t* data, uint32_t length) {
    Q931Ie ie;
    for (uint32_t offset = kFirstIeOffset; ElementAt(data, length, offset, ie);
         offset = NextOffset(ie)) {
        if (!IsSingleOctet(ie.id) && ie.id < 16 && ie.id != ieBearerCapability && ie.id != ieCause)
            return true;
    }
    return false;
}

int Q931RxMsg_getCauses(const uint8_t* data, uint32_t length, Q931Cause& first) {
    return DecodeChain<Q931Cause>(data, length, ieCause, first, 255, &DecodeCause);
}

int Q931RxMsg_getProgress(const uint8_t* data, uint32_t length, Q931ProgInd& first) {
    return DecodeChain<Q931ProgInd>(data, length, ieProgressIndicator, first, 2, &DecodeProgress);
}

const Q931IeDecoder<uint8_t> kQ931BearerCapability{ieBearerCapability, &DecodeBearer};
const Q931IeDecoder<uint8_t> kQ931CallState{ieCallState, &DecodeOctet3};
const Q931IeDecoder<Q931ChannelId> kQ931ChannelIdentification{ieChannelId, &DecodeChannelId};
const Q931IeDecoder<Q931Facility> kQ931Facility{ieFacility, &DecodeFacility};
const Q931IeDecoder<Q931Display> kQ931Display{ieDisplay, &DecodeDisplay};
const Q931IeDecoder<Q931Presence> kQ931ReverseCharging{ieReverseCharging, &DecodePresence};
const Q931IeDecoder<Q931CallingPartyNumber> kQ931CallingNumber{ieCallingNumber, &DecodeCalling};
const Q931IeDecoder<Q931CallingPartySubaddress> kQ931CallingSubaddress{ieCallingSubaddress,
                                                                       &DecodeSubaddress};
const Q931IeDecoder<Q931CalledPartyNumber> kQ931CalledNumber{ieCalledNumber, &DecodeCalled};
const Q931IeDecoder<Q931CallingPartySubaddress> kQ931CalledSubaddress{ieCalledSubaddress,
                                                                      &DecodeSubaddress};
const Q931IeDecoder<Q931Presence> kQ931RedirectingNumber{ieRedirectingNumber, &DecodePresence};
const Q931IeDecoder<uint8_t> kQ931RestartIndicator{ieRestartIndicator, &DecodeOctet3};
const Q931IeDecoder<uint8_t> kQ931HighLayerCompatibility{ieHighLayerCompatibility, &DecodeHlc};
const Q931IeDecoder<Q931UserUser> kQ931UserUser{ieUserUser, &DecodeUserUser};
const Q931IeDecoder<Q931Presence> kQ931SendingComplete{ieSendingComplete, &DecodePresence};
