#pragma once
// A received Q.931 message and the decoders of its information elements
// (ITU-T Q.931 clause 4, codeset 0). Every read is bounded by the message and
// by each element's length octet: a message from the line never makes the
// stack read past its end. Decoders answer 0 (absent or empty), 1 (present
// but refused) or 2 (decoded).

#include <cstdint>

#include "KIsdn/IsdnEvent.h"
#include "KIsdn/Q931/Q931Codes.h"
#include "KIsdn/Q931Elements.h"

// Octet offsets of the header (Q.931 4.2 to 4.4).
constexpr uint32_t kQ931HeaderLength = 5;
constexpr uint8_t kQ931ProtocolDiscriminator = 0x08;

enum Q931DecodeResult : int { kIeAbsent = 0, kIeRefused = 1, kIeDecoded = 2 };

// The message as the data-link control hands it to the calls: its octets
// (not owned), its length and the board link it came from. Its type is the
// event of the type octet (Q931MsgType_event), never a request or timer code.
class Q931RxProtMsg : public Q931Msg {
public:
    Q931RxProtMsg(int nai, const uint8_t* bytes, uint32_t size, uint8_t origin);
    bool Is(Q931MsgType type) const { return msgType == Q931Code(type); }
    const uint8_t* data;
    uint32_t length;
    uint8_t originLink;
};

// One element found in a message: its identifier and its contents (after the
// length octet; none for a single-octet element).
struct Q931Ie {
    uint8_t id = 0;
    const uint8_t* contents = nullptr;
    uint32_t length = 0;
    uint32_t offset = 0;  // of the identifier in the message
};

// The header holds a protocol discriminator, a call reference that fits and
// a message type. False for a message too short for it.
bool Q931RxMsg_headerFits(const uint8_t* data, uint32_t length);
// The two call-reference octets as one value (octet 3 * 256 + octet 4).
uint32_t Q931RxMsg_callRef(const uint8_t* data);
uint8_t Q931RxMsg_type(const uint8_t* data);

// The first element with the identifier, or the first after `after` when
// given; false when none. An element whose length runs past the message ends
// the walk.
bool Q931RxMsg_findIe(const uint8_t* data, uint32_t length, uint8_t id, Q931Ie& found,
                      const Q931Ie* after = nullptr);
// A variable-length element below 16 other than bearer capability and cause
// (Q.931 5.8.7.1: comprehension required and not understood here).
bool Q931RxMsg_failsComprehension(const uint8_t* data, uint32_t length);

// One decoder row: the element's identifier and how its contents fill the
// holder.
template <typename Holder>
struct Q931IeDecoder {
    uint8_t id;
    int (*decode)(const Q931Ie& ie, Holder& holder);
};

// Finds the row's element and decodes it: kIeAbsent when it is missing.
template <typename Holder>
int Q931RxMsg_get(const uint8_t* data, uint32_t length, const Q931IeDecoder<Holder>& row,
                  Holder& holder) {
    Q931Ie ie;
    if (!Q931RxMsg_findIe(data, length, row.id, ie))
        return kIeAbsent;
    return row.decode(ie, holder);
}
template <typename Holder>
int Q931RxMsg_get(const Q931RxProtMsg& msg, const Q931IeDecoder<Holder>& row, Holder& holder) {
    return Q931RxMsg_get(msg.data, msg.length, row, holder);
}

// The element identifiers this stack knows.
enum Q931IeId : uint8_t {
    ieBearerCapability = 0x04,
    ieCause = 0x08,
    ieCallState = 0x14,
    ieChannelId = 0x18,
    ieFacility = 0x1C,
    ieProgressIndicator = 0x1E,
    ieDisplay = 0x28,
    ieReverseCharging = 0x4A,
    ieCallingNumber = 0x6C,
    ieCallingSubaddress = 0x6D,
    ieCalledNumber = 0x70,
    ieCalledSubaddress = 0x71,
    ieRedirectingNumber = 0x74,
    ieRestartIndicator = 0x79,
    ieHighLayerCompatibility = 0x7D,
    ieUserUser = 0x7E,
    ieSendingComplete = 0xA1,
};

// A flag element (reverse charging, redirecting number, sending complete):
// 1 when present.
using Q931Presence = uint8_t;

extern const Q931IeDecoder<uint8_t> kQ931BearerCapability;  // information transfer capability
extern const Q931IeDecoder<uint8_t> kQ931CallState;
extern const Q931IeDecoder<Q931ChannelId> kQ931ChannelIdentification;
extern const Q931IeDecoder<Q931Facility> kQ931Facility;
extern const Q931IeDecoder<Q931Display> kQ931Display;
extern const Q931IeDecoder<Q931Presence> kQ931ReverseCharging;
extern const Q931IeDecoder<Q931CallingPartyNumber> kQ931CallingNumber;
extern const Q931IeDecoder<Q931CallingPartySubaddress> kQ931CallingSubaddress;
extern const Q931IeDecoder<Q931CalledPartyNumber> kQ931CalledNumber;
extern const Q931IeDecoder<Q931CallingPartySubaddress> kQ931CalledSubaddress;
extern const Q931IeDecoder<Q931Presence> kQ931RedirectingNumber;
extern const Q931IeDecoder<uint8_t> kQ931RestartIndicator;
extern const Q931IeDecoder<uint8_t> kQ931HighLayerCompatibility;
extern const Q931IeDecoder<Q931UserUser> kQ931UserUser;
extern const Q931IeDecoder<Q931Presence> kQ931SendingComplete;

// Cause and progress indicator may repeat: the first holder takes the first
// element, further elements fill holders chained to it (made as needed), and
// a chain longer than the elements found is cut. At most two progress
// indicators are taken.
int Q931RxMsg_getCauses(const uint8_t* data, uint32_t length, Q931Cause& first);
int Q931RxMsg_getProgress(const uint8_t* data, uint32_t length, Q931ProgInd& first);
