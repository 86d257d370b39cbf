#include "KIsdn/Q931/Q931TxMsg.h"

#include <cstdlib>
#include <cstring>

#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/System/IsdnBuffer.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnMgr.h"

namespace {
constexpr uint8_t kExtensionBit = 0x80;
constexpr uint8_t kCapabilityUnrestrictedDigital = 8;
constexpr uint32_t kMaxDisplay = 82;
constexpr uint32_t kMaxNumberDigits = 22;
constexpr uint32_t kMaxSubaddress = 20;
// One length octet: a facility or user-user element carries at most 254
// octets after its first.
constexpr uint32_t kMaxContents = 255;

Q931TxMsg::Context ContextOf(int nai) {
    Q931TxMsg::Context context;
    if (IsdnNai_valid(nai)) {
        context.t1 = IsdnConfig_get(nai).T1 != 0;
        context.network = IsdnMgr_findLink(nai) && IsdnMgr_ifIsPriNetwork(nai);
    }
    return context;
}

uint32_t Bounded(int32_t length, uint32_t limit) {
    if (length <= 0)
        return 0;
    return static_cast<uint32_t>(length) < limit ? static_cast<uint32_t>(length) : limit;
}
}  // namespace

void Q931TxMsg::Free::operator()(uint8_t* p) const {
    IsdnBuf_free(p);
}

Q931TxMsg::Q931TxMsg(int nai, uint16_t callRef, Q931MsgType type, int callId, Context context)
    : buffer(IsdnBuf_allocLarge()), nai(nai), callId(callId), context(context) {
    if (!buffer)
        return;
    const uint8_t header[kQ931HeaderLength] = {
        kQ931ProtocolDiscriminator, 0x02, static_cast<uint8_t>(callRef >> 8),
        static_cast<uint8_t>(callRef & 0xFF), Q931Code(type)};
    memcpy(buffer.get(), header, sizeof header);
    length = sizeof header;
}

Q931TxMsg::Q931TxMsg(int nai, uint16_t callRef, Q931MsgType type, int callId)
    : Q931TxMsg(nai, callRef, type, callId, ContextOf(nai)) {}

uint8_t* Q931TxMsg::Release() {
    length = 0;
    return buffer.release();
}

bool Q931TxMsg::Fits(uint32_t more) {
    if (buffer && !overflow && length + more <= kIsdnLargeBufSize)
        return true;
    overflow = true;
    return false;
}

bool Q931TxMsg::PutElement(uint8_t id, const uint8_t* contents, uint32_t contentLength) {
    if (contentLength > kMaxContents || !Fits(2 + contentLength))
        return false;
    uint8_t* at = buffer.get() + length;
    at[0] = id;
    at[1] = static_cast<uint8_t>(contentLength);
    if (contentLength)
        memcpy(at + 2, contents, contentLength);
    length += 2 + contentLength;
    return true;
}

bool Q931TxMsg::PutSingleOctet(uint8_t id) {
    if (!Fits(1))
        return false;
    buffer.get()[length++] = id;
    return true;
}

// Q.931 4.5.5: CCITT coding, circuit mode 64 kbit/s, G.711 for speech and
// audio.
bool Q931TxMsg::PutBearerCapability(uint8_t capability) {
    uint8_t contents[3] = {static_cast<uint8_t>(kExtensionBit | (capability & 0x1F)), 0x90, 0};
    uint32_t n = 2;
    if (capability != kCapabilityUnrestrictedDigital)
        contents[n++] = context.t1 ? 0xA2 : 0xA3;
    return PutElement(ieBearerCapability, contents, n);
}

// Q.931 4.5.12: CCITT coding, location user.
bool Q931TxMsg::PutCause(uint8_t value) {
    const uint8_t contents[2] = {0x80, static_cast<uint8_t>(kExtensionBit | value)};
    return PutElement(ieCause, contents, sizeof contents);
}

bool Q931TxMsg::PutCallState(uint8_t state) {
    return PutElement(ieCallState, &state, 1);
}

// Q.931 4.5.13, primary-rate interface: the channel by number, list or map.
bool Q931TxMsg::PutChannelId(const Q931ChannelId& channel) {
    uint8_t contents[3 + 255] = {};
    uint32_t n = 0;
    if (channel.kind == Q931ChannelId::OneChannel && channel.channel == Q931ChannelId::AnyChannel) {
        contents[n++] = 0xA3;
        return PutElement(ieChannelId, contents, n);
    }
    contents[n++] = channel.exclusive ? 0xA9 : 0xA1;
    if (channel.kind == Q931ChannelId::SlotMap) {
        contents[n++] = 0x93;
        uint32_t map = 0;
        for (uint8_t c : channel.channels)
            if (c < 32)
                map |= 1u << c;
        // Q.931 4.5.13: the map covers the interface's timeslots, 24 on a
        // T1 interface and 32 on an E1 one, whose channels run up to 31.
        for (int octet = context.t1 ? 2 : 3; octet >= 0; --octet)
            contents[n++] = static_cast<uint8_t>(map >> (8 * octet));
    } else if (channel.kind == Q931ChannelId::ChannelList) {
        contents[n++] = 0x83;
        // Q.931 4.5.13: the channel numbers form one octet group, so bit 8
        // is set on the last number only; a peer stops reading at the first.
        for (uint8_t c : channel.channels) {
            if (n >= kMaxContents)
                break;
            contents[n++] = static_cast<uint8_t>(c & 0x7F);
        }
        if (!channel.channels.empty())
            contents[n - 1] |= kExtensionBit;
    } else {
        contents[n++] = 0x83;
        contents[n++] = static_cast<uint8_t>(kExtensionBit | channel.channel);
    }
    return PutElement(ieChannelId, contents, n);
}

// Q.932 8.2.3: protocol profile, then the components.
bool Q931TxMsg::PutFacility(uint8_t profile, const Q931Facility& facility) {
    uint8_t contents[1 + kMaxContents];
    const uint32_t n = Bounded(facility.length, kMaxContents - 1);
    contents[0] = static_cast<uint8_t>(kExtensionBit | (profile & 0x1F));
    memcpy(contents + 1, facility.octets, n);
    return PutElement(ieFacility, contents, n + 1);
}

// Q.931 4.5.23: CCITT coding; location user, or public network serving the
// local user on the network side.
bool Q931TxMsg::PutProgressIndicator(uint8_t description) {
    const uint8_t contents[2] = {static_cast<uint8_t>(0x80 | (context.network ? 1 : 0)),
                                 static_cast<uint8_t>(kExtensionBit | description)};
    return PutElement(ieProgressIndicator, contents, sizeof contents);
}

bool Q931TxMsg::PutDisplay(const Q931Display& display) {
    const uint32_t n = display.length < kMaxDisplay ? display.length : kMaxDisplay;
    return PutElement(ieDisplay, reinterpret_cast<const uint8_t*>(display.characters), n);
}

// Q.931 4.5.10: octet 3a only when presentation or screening is given.
bool Q931TxMsg::PutCallingNumber(const Q931CallingPartyNumber& number) {
    uint8_t contents[2 + kMaxNumberDigits];
    uint32_t n = 0;
    const bool plain = number.presentation < 0 && number.screening < 0;
    contents[n++] = static_cast<uint8_t>((number.typeAndPlan & 0x7F) | (plain ? kExtensionBit : 0));
    if (!plain) {
        const uint8_t presentation = number.presentation < 0 ? 0 : number.presentation & 0x03;
        const uint8_t screening = number.screening < 0 ? 0 : number.screening & 0x03;
        contents[n++] = static_cast<uint8_t>(kExtensionBit | presentation << 5 | screening);
    }
    const uint32_t digits = static_cast<uint32_t>(strnlen(number.digits, kMaxNumberDigits));
    memcpy(contents + n, number.digits, digits);
    return PutElement(ieCallingNumber, contents, n + digits);
}

bool Q931TxMsg::PutCalledNumber(const Q931CalledPartyNumber& number) {
    uint8_t contents[1 + kMaxNumberDigits];
    contents[0] = static_cast<uint8_t>(kExtensionBit | (number.typeAndPlan & 0x7F));
    const uint32_t digits = static_cast<uint32_t>(strnlen(number.digits, kMaxNumberDigits));
    memcpy(contents + 1, number.digits, digits);
    return PutElement(ieCalledNumber, contents, 1 + digits);
}

// Q.931 4.5.9 and 4.5.11: type of subaddress and odd/even indicator.
bool Q931TxMsg::PutSubaddress(uint8_t id, const Q931CallingPartySubaddress& subaddress) {
    uint8_t contents[1 + kMaxSubaddress];
    const uint32_t n = Bounded(subaddress.length, kMaxSubaddress);
    contents[0] = static_cast<uint8_t>(0x80 | (subaddress.type & 0x07) << 4 |
                                       (subaddress.oddEven & 0x01) << 3);
    memcpy(contents + 1, subaddress.information, n);
    return PutElement(id, contents, n + 1);
}
bool Q931TxMsg::PutCallingSubaddress(const Q931CallingPartySubaddress& subaddress) {
    return PutSubaddress(ieCallingSubaddress, subaddress);
}
bool Q931TxMsg::PutCalledSubaddress(const Q931CallingPartySubaddress& subaddress) {
    return PutSubaddress(ieCalledSubaddress, subaddress);
}

bool Q931TxMsg::PutRestartIndicator(uint8_t restartClass) {
    return PutElement(ieRestartIndicator, &restartClass, 1);
}

// Q.931 4.5.17: CCITT coding, first high layer characteristics
// identification, presentation method of protocol profile.
bool Q931TxMsg::PutHighLayerCompatibility(uint8_t characteristics) {
    const uint8_t contents[2] = {0x91, characteristics};
    return PutElement(ieHighLayerCompatibility, contents, sizeof contents);
}

bool Q931TxMsg::PutUserUser(const Q931UserUser& userUser) {
    uint8_t contents[1 + kMaxContents];
    const uint32_t n = Bounded(userUser.length, kMaxContents - 1);
    contents[0] = userUser.protocolDiscriminator;
    memcpy(contents + 1, userUser.information, n);
    return PutElement(ieUserUser, contents, n + 1);
}

bool Q931TxMsg::PutSendingComplete() {
    return PutSingleOctet(ieSendingComplete);
}
