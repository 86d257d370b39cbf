/*
 * Pairs the local and remote SDP bodies of a session into offer and answer and turns each complete
 * pair into start, update and stop events. KSessionMedia::Body keeps an offer until the other
 * side's body arrives, then parses both and matches their lines by media index. Event or T38Event
 * builds what a line agreed on, and Same drops it if nothing changed. The running map holds the
 * last event of each index, from which later stops are made.
 */
#include "sipkit/KSipMedia.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>

#include "sipkit/KSdp.h"
#include "sipkit/KSipCodes.h"

namespace sipkit {
namespace {

// Fills an event's numeric slot when the SDP gave no value.
constexpr uint32_t kNotGiven = 0xFFFFFFFF;
constexpr uint32_t kNoAddress = 9;

// body points into records, so a copied KSide would still point into the original; pass it by
// reference.
struct KSide {
    std::deque<ssc_header> records;
    const ssc_header* body = nullptr;
};

// Fails when the text does not parse or yields no body record; callers rely on body being set
// after success.
bool Read(const std::string& sdp, KSide& side) {
    if (!ReadSdp(sdp, side.records))
        return false;
    for (const ssc_header& h : side.records)
        if (h.id == SSC_H_SDP_BODY) {
            side.body = &h;
            return true;
        }
    return false;
}

bool IsLine(const ssc_header& h) { return h.id == SSC_H_SDP_AUDIO_LINE || h.id == SSC_H_SDP_T38_LINE; }

const ssc_header* Line(const KSide& side, uint8_t index) {
    for (const ssc_header& h : side.records)
        if (IsLine(h) && h.sdp.mediaIndex == index)
            return &h;
    return nullptr;
}

// A line's formats are the unbroken run of format records right behind it; the first record of
// another kind ends the run. The pointers are valid as long as side is.
std::vector<const ssc_header*> Formats(const KSide& side, const ssc_header* line) {
    std::vector<const ssc_header*> out;
    bool in = false;
    for (const ssc_header& h : side.records) {
        if (&h == line) {
            in = true;
            continue;
        }
        if (!in)
            continue;
        if (h.id != SSC_H_AUDIO_FORMAT)
            break;
        out.push_back(&h);
    }
    return out;
}

// The address text and type (4, 6; 9 for none or a name).
uint32_t AddressOf(const KSdpAddress& a, std::string& text) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (a.type == KSdpAddress::IPv4 && inet_ntop(AF_INET, a.bytes.data(), buffer, sizeof buffer)) {
        text = buffer;
        return 4;
    }
    if (a.type == KSdpAddress::IPv6 && inet_ntop(AF_INET6, a.bytes.data(), buffer, sizeof buffer)) {
        text = buffer;
        return 6;
    }
    text.clear();
    return kNoAddress;
}

// RFC 3264 6.1: what the local side may really do given what the remote
// side does (bit 0 receive, bit 1 send; an absent attribute is sendrecv).
uint32_t EffectiveMode(uint8_t local, uint8_t remote) {
    // Example: local absent (3) and remote 1, receive only, clears the receive bit and leaves 2:
    // the local side just sends.
    uint32_t mode = local == kSdpModeAbsent ? 3 : local;
    const uint32_t other = remote == kSdpModeAbsent ? 3 : remote;
    if (!(other & 1))
        mode &= ~2u;  // the remote does not receive: nothing to send
    if (!(other & 2))
        mode &= ~1u;  // the remote does not send: nothing to receive
    return mode;
}

// A rate of zero counts as not given.
uint32_t Rate(const ssc_header& format) {
    return !format.values.empty() && format.values[0] ? format.values[0] : kNotGiven;
}

// The event of one line agreed by both sides (kind set by the caller).
std::deque<ssc_header> Event(const KSide& local, const ssc_header& l, const KSide& remote,
                             const ssc_header& r, bool localAnswered) {
    ssc_header event;
    event.id = SSC_H_RTP_MEDIA_EVENT;
    std::string localText, remoteText, localRtcp, remoteRtcp;
    // A connection address on the media line overrides the one of the whole body.
    const uint32_t localType = AddressOf(
        l.sdp.connection.type != KSdpAddress::None ? l.sdp.connection : local.body->sdp.connection, localText);
    const uint32_t remoteType = AddressOf(
        r.sdp.connection.type != KSdpAddress::None ? r.sdp.connection : remote.body->sdp.connection, remoteText);
    const uint32_t localRtcpType = l.sdp.rtcp ? AddressOf(l.sdp.rtcpAddress, localRtcp) : kNoAddress;
    const uint32_t remoteRtcpType = r.sdp.rtcp ? AddressOf(r.sdp.rtcpAddress, remoteRtcp) : kNoAddress;
    // Readers find these by position. The first eight slots, up to the two ports, mean the same as
    // in T38Event, and the media index is last in both.
    event.values = {1,
                    1,
                    l.sdp.mediaProfile,
                    EffectiveMode(l.sdp.mediaMode, r.sdp.mediaMode),
                    localType,
                    remoteType,
                    uint32_t(l.sdp.port),
                    uint32_t(r.sdp.port),
                    localRtcpType,
                    remoteRtcpType,
                    l.sdp.rtcp ? l.sdp.rtcpPort : kNotGiven,
                    r.sdp.rtcp ? r.sdp.rtcpPort : kNotGiven,
                    l.sdp.mediaIndex};
    // The four text fields carry addresses here: local, remote, local RTCP, remote RTCP. Same
    // compares all four.
    event.name = localText;
    event.text = remoteText;
    event.display = localRtcp;
    event.params = remoteRtcp;
    std::deque<ssc_header> out{event};
    // The formats common to both sides, in the answer's order.
    const std::vector<const ssc_header*> localFormats = Formats(local, &l), remoteFormats = Formats(remote, &r);
    const std::vector<const ssc_header*>& answer = localAnswered ? localFormats : remoteFormats;
    const std::vector<const ssc_header*>& offer = localAnswered ? remoteFormats : localFormats;
    for (const ssc_header* a : answer) {
        // Unknown algorithms share one method value, so two unrelated ones would otherwise match
        // each other.
        if (a->method == kSdpUnknownAlgorithm)
            continue;
        // The first offered format with the same method is taken, so each answered format adds at
        // most one record.
        for (const ssc_header* o : offer) {
            if (o->method != a->method)
                continue;
            // Turns answer and offer back into local and remote. The payload numbers may differ:
            // 96 here and 101 there for one algorithm are both reported.
            const ssc_header& lf = localAnswered ? *a : *o;
            const ssc_header& rf = localAnswered ? *o : *a;
            ssc_header format;
            format.id = SSC_H_RTP_MEDIA_FORMAT;
            format.values = {a->method, lf.number, Rate(lf), rf.number, Rate(rf)};
            format.name = lf.text;
            format.text = rf.text;
            out.push_back(format);
            break;
        }
    }
    return out;
}

// Negative is the mark of an absent attribute.
uint32_t Given(int32_t value) { return value < 0 ? kNotGiven : uint32_t(value); }

// The lower of two given values; the given one when only one is.
uint32_t Lower(int32_t a, int32_t b) {
    // Lower(14400, 9600) and Lower(-1, 9600) both give 9600; with both absent the result is
    // kNotGiven.
    if (a < 0 || b < 0)
        return Given(a < 0 ? b : a);
    return uint32_t(std::min(a, b));
}

// Neither word, or no text at all, gives kNotGiven.
uint32_t Choice(const std::string& text, const char* zero, const char* one) {
    if (strcasecmp(text.c_str(), zero) == 0)
        return 0;
    return strcasecmp(text.c_str(), one) == 0 ? 1 : kNotGiven;
}

// The event of a T.38 line agreed by both sides (kind set by the caller).
std::deque<ssc_header> T38Event(const KSide& local, const ssc_header& l, const KSide& remote,
                                const ssc_header& r, bool localAnswered) {
    ssc_header event;
    event.id = SSC_H_T38_MEDIA_EVENT;
    std::string localText, remoteText;
    const uint32_t localType = AddressOf(
        l.sdp.connection.type != KSdpAddress::None ? l.sdp.connection : local.body->sdp.connection, localText);
    const uint32_t remoteType = AddressOf(
        r.sdp.connection.type != KSdpAddress::None ? r.sdp.connection : remote.body->sdp.connection, remoteText);
    // Versions and bit rates take the lower of both sides, the yes/no and method settings come
    // from the answer, and the buffer and datagram limits are the remote's.
    const KSdpFields& answer = localAnswered ? l.sdp : r.sdp;
    event.values = {1,
                    1,
                    l.sdp.mediaProfile,
                    EffectiveMode(l.sdp.mediaMode, r.sdp.mediaMode),
                    localType,
                    remoteType,
                    uint32_t(l.sdp.port),
                    uint32_t(r.sdp.port),
                    l.sdp.mediaProfile == kSdpUdptl ? 16u : 0u,
                    Lower(l.sdp.t38Version, r.sdp.t38Version),
                    Lower(l.sdp.t38MaxBitRate, r.sdp.t38MaxBitRate),
                    answer.t38FillBitRemoval,
                    answer.t38Mmr,
                    answer.t38Jbig,
                    Choice(answer.t38RateManagement, "localTCF", "transferredTCF"),
                    Given(r.sdp.t38MaxBuffer),
                    Given(r.sdp.t38MaxDatagram),
                    Choice(answer.t38UdpEc, "t38UDPFEC", "t38UDPRedundancy"),
                    l.sdp.mediaIndex};
    event.name = localText;
    event.text = remoteText;
    return {event};
}

// Leaves out number, which holds start, update or stop: the stored event has it set and a fresh
// one does not, so comparing it would spoil the match.
bool Same(const std::deque<ssc_header>& a, const std::deque<ssc_header>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t n = 0; n < a.size(); ++n)
        if (a[n].values != b[n].values || a[n].name != b[n].name || a[n].text != b[n].text ||
            a[n].display != b[n].display || a[n].params != b[n].params)
            return false;
    return true;
}

// Takes a copy, so the caller may erase the running entry afterwards. The event must not be empty.
std::deque<ssc_header> Stopped(std::deque<ssc_header> event) {
    event.front().number = kMediaStop;
    return event;
}

}  // namespace

// Example: Body(A, true) stores A as the local offer and returns nothing; Body(B, false) is then
// the awaited answer and yields the events of A with B.
std::vector<std::deque<ssc_header>> KSessionMedia::Body(const std::string& sdp, bool local) {
    if (sdp.empty())
        return {};
    std::string& last = local ? lastLocal : lastRemote;
    // Only with no offer pending. After a new offer the other side may answer with the same text
    // as before, and that answer must still complete the exchange.
    if (pending == kNone && sdp == last)
        return {};  // the answer again (a 200 after an early one)
    last = sdp;
    const Pending awaited = local ? kRemoteOffer : kLocalOffer;
    // True both when nothing is pending and when the same side speaks again.
    if (pending != awaited) {
        // An offer (a second one replaces the first, RFC 3264 4).
        pending = local ? kLocalOffer : kRemoteOffer;
        offer = sdp;
        return {};
    }
    // Cleared before parsing, so an unreadable body also ends the exchange; running media then
    // stays as it was.
    pending = kNone;
    KSide ours, theirs;
    if (!Read(local ? sdp : offer, ours) || !Read(local ? offer : sdp, theirs))
        return {};
    std::vector<std::deque<ssc_header>> out;
    // Walks the local lines, so events come in the order of the local SDP.
    for (const ssc_header& h : ours.records) {
        if (!IsLine(h))
            continue;
        const uint8_t index = h.sdp.mediaIndex;
        const ssc_header* other = Line(theirs, index);
        auto was = running.find(index);
        if (was != running.end() && was->second.front().id !=
                                        (h.id == SSC_H_SDP_T38_LINE ? SSC_H_T38_MEDIA_EVENT : SSC_H_RTP_MEDIA_EVENT)) {
            // The line changed its kind (audio to T.38 or back): the old
            // media stops before the new one starts.
            out.push_back(Stopped(was->second));
            running.erase(was);
            // Makes the code below treat the line as new, so it reports a start and not an update.
            was = running.end();
        }
        // Also covers a line without a counterpart or with one of another kind. A line that never
        // ran is skipped silently.
        if (!other || other->id != h.id || h.sdp.port <= 0 || other->sdp.port <= 0) {
            // RFC 3264 8.2: a line given port 0 is removed from the session.
            if (was != running.end()) {
                out.push_back(Stopped(was->second));
                running.erase(was);
            }
            continue;
        }
        std::deque<ssc_header> event = h.id == SSC_H_SDP_T38_LINE ? T38Event(ours, h, theirs, *other, local)
                                                                  : Event(ours, h, theirs, *other, local);
        // A renewed offer and answer that leave this line as it was report nothing for it.
        if (was != running.end() && Same(was->second, event))
            continue;
        event.front().number = was == running.end() ? kMediaStart : kMediaUpdate;
        // Store the copy first: the next line moves the event away.
        running[index] = event;
        out.push_back(std::move(event));
    }
    return out;
}

// Stops whatever still runs and forgets the exchange. The last texts are cleared so that an equal
// body afterwards is not taken for a repeat.
std::vector<std::deque<ssc_header>> KSessionMedia::End() {
    std::vector<std::deque<ssc_header>> out;
    for (auto& [index, event] : running)
        out.push_back(Stopped(event));
    running.clear();
    pending = kNone;
    lastLocal.clear();
    lastRemote.clear();
    return out;
}

}  // namespace sipkit
