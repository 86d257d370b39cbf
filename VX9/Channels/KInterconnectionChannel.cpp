/*
 * Turns the API's call commands into messages for the gateway, and the gateway's indications into
 * plain API events. Each command checks the call status first, then fills one message and passes
 * it to the inherited SendOutgoing or SendCommand. The indications run the other way: they drop
 * the SIP details and hand what is left to the inherited event and end-of-call code. Nothing is
 * stored here, so the call state the commands test lives in the base classes.
 */
#include "VX9/Channels/KInterconnectionChannel.h"

#include <cerrno>
#include <cstdlib>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/KCommandParams.h"

using rozozi::kstring;

namespace {

// The media offer of every call of the channel: the interconnection codec
// alone, over the given audio transport.
voip::KVoIPSdpMedia InterconnectionMedia(uint32_t transport) {
    // A fresh codec list replaces whatever the message type starts with, so no other codec can be
    // negotiated from this side.
    voip::KVoIPSdpMedia media;
    media.audio_transport_type = transport;
    media.codecs = {voip::kvciInterconnection};
    return media;
}

// The answers' media transport.
constexpr uint32_t kAnswerTransport = 6;

// A parameter's whole text as a decimal number; -1 for a text that is none.
long NumberOf(const char* text) {
    // "183" gives 183, while "18x" gives -1 because strtol stops at the x. Callers need no
    // separate error path: -1 lies outside each range they accept.
    if (!text || !*text)
        return -1;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    return errno != 0 || *end != '\0' ? -1 : value;
}

template <typename Params>
const char* Given(Params* params, const char* key) {
    // Null parameters, a missing key and an empty value all come back as null, so one test in the
    // caller covers the three.
    const char* v = params ? params->ValueOf(key) : nullptr;
    return v && *v ? v : nullptr;
}

}  // namespace

int32_t KInterconnectionChannel::MakeCall(KMakeCallParams* params) {
    // The status is tested before the lock: a channel that is both in a call and locked answers
    // ksBusy.
    if (GetCurrentCallStatus() != kcsFree)
        return ksBusy;
    if (OutgoingLocked())
        return ksLocked;
    voip::KVoIPSeizeMsg seize;
    if (const char* v = Given(params, "orig_addr"))
        seize.orig_addr = v;
    // dest_addr wins; sip_to counts only where dest_addr is missing or empty.
    if (const char* v = Given(params, "dest_addr") ? Given(params, "dest_addr") : Given(params, "sip_to"))
        seize.dest_addr = v;
    if (const char* v = Given(params, "network_dest_addr"))
        seize.network_dest_addr = v;
    seize.media.push_back(InterconnectionMedia(0));
    return SendOutgoing(seize);
}

int32_t KInterconnectionChannel::PreConnect(KPreConnectParams* params) {
    if (GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    voip::KVoIPPreConnectMsg answer;
    if (const char* v = Given(params, "sip_status_code")) {
        const long code = NumberOf(v);
        // Text that is no number arrives as -1 and fails this same test. 100 is refused too, and
        // what passes fits the 16-bit field.
        if (code < 101 || code > 199)
            return ksInvalidParams;
        answer.status_code = uint16_t(code);
    }
    answer.media = InterconnectionMedia(kAnswerTransport);
    return SendCommand(voip::KGwCmdId::PRE_CONNECT, answer);
}

int32_t KInterconnectionChannel::Connect(KConnectParams*) {
    if (GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    voip::KVoIPConnectMsg answer;
    answer.media = InterconnectionMedia(kAnswerTransport);
    return SendCommand(voip::KGwCmdId::CONNECT, answer);
}

int32_t KInterconnectionChannel::RingBack(KRingBackParams* params) {
    if (GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    voip::KVoIPRingbackMsg ringback;
    // Read without Given, so an empty value differs from a missing one: missing sends a plain
    // ringback, empty becomes -1 below and ends as ksInvalidParams.
    const char* given = params ? params->ValueOf("sip_prov_resp") : nullptr;
    if (!given)
        return SendCommand(voip::KGwCmdId::RINGBACK, ringback);
    static constexpr uint16_t shortCodes[] = {486, 404, 408, 603, 503, 500, 480};
    long code = NumberOf(given);
    // Values 0 to 6 index the seven short codes, so the bound must follow the table's size. "1"
    // becomes 404, which the next test treats as a refusal.
    if (code >= 0 && code <= 6)
        code = shortCodes[code];
    // A final failure code ends the call instead of ringing. 183 passes on to the ringback, while
    // 200 matches neither range and is rejected.
    if (code >= 300 && code <= 699) {
        voip::KVoIPDisconnectMsg refusal;
        refusal.status_code = uint16_t(code);
        return ClearingSent(SendCommand(voip::KGwCmdId::DISCONNECT, refusal));
    }
    if (code < 101 || code > 199)
        return ksInvalidParams;
    ringback.status_code = uint16_t(code);
    return SendCommand(voip::KGwCmdId::RINGBACK, ringback);
}

int32_t KInterconnectionChannel::Disconnect(KDisconnectParams*) {
    if (GetCurrentCallStatus() == kcsFree)
        return ksInvalidState;
    return ClearingSent(SendCommand(voip::KGwCmdId::DISCONNECT, voip::KVoIPDisconnectMsg()));
}

void KInterconnectionChannel::IndNewCall(const voip::KVoIPSeizeEventMsg& r) {
    kstring text = ZAruDevice::Item("dest_addr", r.dest_addr);
    for (const auto& item : {ZAruDevice::Item("orig_addr", r.orig_addr),
                             ZAruDevice::Item("network_orig_addr", r.network_orig_addr),
                             ZAruDevice::Item("orig_port", r.orig_port),
                             ZAruDevice::Item("call_id", int(r.call_id))})
        text += " " + item;
    BeginIncoming(text);
}

void KInterconnectionChannel::IndConnect(unsigned long, voip::KVoIPAudioTransportType&,
                                         const KCodecs&) {
    NotifyConnect(kstring(), 0, 0);
}

void KInterconnectionChannel::IndProgressIndicator(voip::KVoIPAudioTransportType&, const KCodecs&) {
    Raise(kvceSipProgressIndicator);
}

// The base's end of call with none of the SIP details: the same one report
// per call, the same failure statistics, an empty text.
void KInterconnectionChannel::IndCallFail(int cause, unsigned short, kstring,
                                          const std::vector<unsigned char>&, kstring,
                                          const std::vector<voip::KVoIPDiversion>&) {
    // The qualified name is essential: an unqualified call would dispatch back to this override
    // and recurse without end.
    KVoIPChannel::IndCallFail(cause, 0, kstring(), {}, kstring(), {});
}

void KInterconnectionChannel::IndBye(unsigned short, const std::vector<unsigned char>&, kstring&) {
    // The base takes this string by non-const reference, so it needs a named object. The caller's
    // own string stays untouched.
    kstring none;
    KVoIPChannel::IndBye(0, {}, none);
}
