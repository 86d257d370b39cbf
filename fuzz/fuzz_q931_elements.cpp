// The information elements of one received Q.931 message, decoded alone as
// the calls decode them, without the stack around them. The input is the
// whole message (header and elements) in a buffer of its own size. Every
// element found lies within the message, the walk from one element to the
// next finds them in message order, and each decoder answers absent,
// refused or decoded, without reading past the message. An element that
// decoded and has an encoder is written into a message of its own: that
// message decodes again and writes the same octets.

#include <cstdlib>
#include <vector>

#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931TxMsg.h"

namespace {

template <typename Holder>
int Decode(const std::vector<uint8_t>& message, const Q931IeDecoder<Holder>& row, Holder& holder) {
    const int result = Q931RxMsg_get(message.data(), uint32_t(message.size()), row, holder);
    if (result != kIeAbsent && result != kIeRefused && result != kIeDecoded) abort();
    return result;
}

template <typename Holder>
void Decode(const std::vector<uint8_t>& message, const Q931IeDecoder<Holder>& row) {
    Holder holder{};
    Decode(message, row, holder);
}

// The octets of a SETUP holding the one element the encoder wrote; empty
// when the encoder refused it.
template <typename Holder, typename Put>
std::vector<uint8_t> Encoded(const Holder& holder, Put put) {
    Q931TxMsg tx(0, 0x8001, Q931MsgType::Setup, -1, Q931TxMsg::Context{});
    if (!put(tx, holder) || !tx.Valid()) return {};
    return std::vector<uint8_t>(tx.Data(), tx.Data() + tx.Length());
}

template <typename Holder, typename Put>
void Reencode(const std::vector<uint8_t>& message, const Q931IeDecoder<Holder>& row, Put put) {
    Holder holder{};
    if (Decode(message, row, holder) != kIeDecoded) return;
    const std::vector<uint8_t> once = Encoded(holder, put);
    if (once.empty()) return;
    Holder again{};
    if (Decode(once, row, again) != kIeDecoded || Encoded(again, put) != once) abort();
}

void Walk(const std::vector<uint8_t>& message, uint8_t id) {
    const uint32_t length = uint32_t(message.size());
    Q931Ie ie;
    const Q931Ie* after = nullptr;
    Q931Ie previous;
    for (int found = 0; found < 300 && Q931RxMsg_findIe(message.data(), length, id, ie, after); ++found) {
        if (ie.id != id || ie.offset >= length) abort();
        if (ie.contents && (ie.contents < message.data() || ie.contents + ie.length > message.data() + length))
            abort();
        if (after && ie.offset <= previous.offset) abort();
        previous = ie;
        after = &previous;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> message(data, data + size);
    const uint32_t length = uint32_t(message.size());
    if (!Q931RxMsg_headerFits(message.data(), length)) return 0;
    Q931RxMsg_callRef(message.data());
    Q931RxMsg_type(message.data());
    Q931RxMsg_failsComprehension(message.data(), length);
    Decode(message, kQ931BearerCapability);
    Decode(message, kQ931CallState);
    Decode(message, kQ931ChannelIdentification);
    Decode(message, kQ931Facility);
    Decode(message, kQ931Display);
    Decode(message, kQ931ReverseCharging);
    Decode(message, kQ931CallingNumber);
    Decode(message, kQ931CallingSubaddress);
    Decode(message, kQ931CalledNumber);
    Decode(message, kQ931CalledSubaddress);
    Decode(message, kQ931RedirectingNumber);
    Decode(message, kQ931RestartIndicator);
    Decode(message, kQ931HighLayerCompatibility);
    Decode(message, kQ931UserUser);
    Decode(message, kQ931SendingComplete);
    Reencode(message, kQ931CalledNumber, [](Q931TxMsg& tx, const Q931CalledPartyNumber& h) { return tx.PutCalledNumber(h); });
    Reencode(message, kQ931CallingNumber,
             [](Q931TxMsg& tx, const Q931CallingPartyNumber& h) { return tx.PutCallingNumber(h); });
    Reencode(message, kQ931Display, [](Q931TxMsg& tx, const Q931Display& h) { return tx.PutDisplay(h); });
    // A channel number 0 reads as a channel but is written as "any channel",
    // which reads as no element: only other channels travel back.
    Reencode(message, kQ931ChannelIdentification, [](Q931TxMsg& tx, const Q931ChannelId& h) {
        const bool any = h.kind == Q931ChannelId::OneChannel && h.channel == Q931ChannelId::AnyChannel;
        return !any && tx.PutChannelId(h);
    });
    Reencode(message, kQ931UserUser, [](Q931TxMsg& tx, const Q931UserUser& h) { return tx.PutUserUser(h); });
    Reencode(message, kQ931CallingSubaddress,
             [](Q931TxMsg& tx, const Q931CallingPartySubaddress& h) { return tx.PutCallingSubaddress(h); });
    Reencode(message, kQ931CallState, [](Q931TxMsg& tx, const uint8_t& h) { return tx.PutCallState(h); });
    Reencode(message, kQ931RestartIndicator,
             [](Q931TxMsg& tx, const uint8_t& h) { return tx.PutRestartIndicator(h); });
    Q931Cause cause;
    Q931RxMsg_getCauses(message.data(), length, cause);
    Q931ProgInd progress;
    const int got = Q931RxMsg_getProgress(message.data(), length, progress);
    if (got == kIeDecoded && progress.next && progress.next->next) abort();  // at most two
    for (uint8_t id : {ieCause, ieProgressIndicator, ieCalledNumber, ieDisplay, ieSendingComplete, ieFacility})
        Walk(message, id);
    return 0;
}
