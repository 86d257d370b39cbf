/*
 * Drives one SIP stack on one thread through a loop: Run reads an op byte, the op queues a message
 * or moves the clock, and Step lets the stack work. What the stack sends comes back through Divert
 * into kitSent and released; what it tells its application comes through Entry and Event into
 * conns and due. Flush later feeds the waiting closes and answers back in, so nothing is answered
 * from within a callback. The builders of far-end messages read kitSent, peerSent and dialogs, so
 * each step depends on those before it. Construction, Run and destruction must follow in that
 * order for each input, with one instance alive at a time.
 */
#pragma once
// The SIP kit past its parser: a stepped stack (no server threads) on the
// process's virtual clock, its IP transport's sends taken by the target, and
// a far end that plays a sequence of messages read from the input. The far
// end's messages are built from the kit's own last messages (so Call-ID,
// tags, CSeq and branch match often enough for the transactions and the
// sessions to advance), then mutated: a header line changed, dropped or
// doubled, a byte flipped, the text cut, raw bytes put in.
//
// Each input: start the stack, run the input's steps, then close every
// session the application knows and let virtual time run out every timer.
// Then nothing may be left: no transaction, no session, no timer, no
// message, buffer or handle.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KClock.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSscHandle.h"

namespace fuzz {

// Aborts instead of using assert, so the check also holds in builds with NDEBUG and the fuzzer
// records the input as a crash.
inline void SipRequire(bool ok) {
    if (!ok)
        std::abort();
}

// Holds one input's whole state; just the virtual clock outlives it. Entry is a plain function and
// finds the instance through the static current, which is why two instances cannot live side by
// side.
class FuzzSipStack {
public:
    // With `application` the input also plays the application's requests
    // and answers; without, the application answers by a policy the input
    // picks once.
    explicit FuzzSipStack(bool application) : withApplication(application) {
        // The virtual clock must be installed before netbricks_init, so that the stack never takes
        // a time from the real clock. current is set before it too, as Entry uses it for whatever
        // the stack reports from then on.
        Clock();
        current = this;
        sipkit::KStackConfig config;
        config.application = &Entry;
        config.stepped = true;
        SipRequire(netbricks_init(config) == 0);
        // Lets the stack finish its own start before the transport's configuration is sent to it.
        Step();
        ConfigureTransport();
    }
    ~FuzzSipStack() {
        // The counters are read after the shutdown, so what the stack frees while it ends does not
        // count as left over. Handles are counted apart from messages: each ssc_alloc_handle in
        // this class needs its ssc_free_handle, or the last check aborts.
        netbricks_shutdown();
        current = nullptr;
        const sipkit::KMemoryCounters live = sipkit::MemoryCounters();
        SipRequire(live.messages == 0 && live.buffers == 0 && live.blocks == 0);
        SipRequire(sipkit::LiveHandles() == 0);
    }

    // The policy byte comes first and holds for the whole input, in both modes. Each step uses up
    // at least its op byte, so the loop ends with the input or after 64 steps, and what is then
    // left is ignored. A step cut short by the end of the input still completes, as Byte gives 0
    // from there on.
    void Run(FuzzInput& in) {
        policy = in.Byte();
        for (int steps = 0; in.Left() > 0 && steps < 64; ++steps) {
            const uint8_t op = in.Byte();
            // The divisor differs between the two modes, so a seed plays differently in each: op
            // 15 is an application request with 8 (15 % 8 = 7) but a far-end message with 7 (15 %
            // 7 = 1). Three of the values go to far-end messages to make them the most frequent
            // step.
            switch (op % (withApplication ? 8 : 7)) {
                case 0:
                case 1:
                case 2:
                    PeerMessage(in);
                    break;
                case 3:
                    AdvanceBy(in);
                    break;
                case 4:
                    TcpClosed(in);
                    break;
                case 5:
                    Resend(in);
                    break;
                default:
                    ApplicationRequest(in);
                    break;
            }
            Step();
        }
        // Runs for every input, even an empty one, since the checks for leftovers are made there.
        Finish();
    }

private:
    // The access ids tie the configuration to the events: ConfigureTransport gives them to the
    // stack, and FromTransport must name the same ones.
    static constexpr uint16_t kUdpAccess = 1, kTcpAccess = 2;
    // The message texts below also spell this port out as 5062, so a change here has to be made
    // there too.
    static constexpr uint16_t kPeerPort = 5062;

    // One send of the kit as the far end would see it: transport is 'U' or 'T', and text starts at
    // the SIP start line, with any address record already cut off.
    struct KSent {
        char transport;
        uint16_t ces;
        std::string text;
    };

    static rozozi::KVirtualClock& Clock() {
        // Installed once, before any stack thread: the process keeps it.
        static rozozi::KVirtualClock* clock = [] {
            // The clock is never set back or freed, so an input starts at the time the one before
            // it reached. Code here must work with differences of time, not with absolute values.
            auto* c = new rozozi::KVirtualClock(1000);
            rozozi::KClock::Install(c);
            return c;
        }();
        return *clock;
    }

    // --- the stack ------------------------------------------------------------
    void Step() {
        // Divert sees the messages before they are delivered: true means that it has taken and
        // freed the message, false leaves it to the stack.
        netbricks_step([this](message* msg) { return Divert(msg); });
    }

    // The transport's sends (and the secure links' requests, which no
    // entity of the target serves) are the target's.
    bool Divert(message* msg) {
        using namespace sipkit;
        // Only what the SIP entity sends is of interest; all other traffic between entities passes
        // untouched.
        if (msg->from != kEntitySip)
            return false;
        // Taken without an answer. Left in the stack, these would go to an entity that nothing
        // here plays.
        if (msg->to == kEntitySsl || msg->to == kEntityWebSocket) {
            free_msg(msg);
            return true;
        }
        if (msg->to != kEntityIp && msg->to != kEntityIpUdp)
            return false;
        // Copied out while the message still exists; the text kept below must outlive free_msg.
        const std::vector<uint8_t> payload = ReadPayload(msg);
        if (msg->code == IP_UDP_DATA_RQ || msg->code == IP_TCP_DATA_RQ) {
            // A UDP send, and a TCP send that has no connection yet, begin with a record of the
            // target address. On an open connection the payload is SIP text from its first byte,
            // so skipping there would cut the message.
            const bool addressed = msg->code == IP_UDP_DATA_RQ || msg->ces == kNoConnection;
            const size_t skip = addressed ? kAddressRecordSize : 0;
            if (payload.size() >= skip && trace)
                fprintf(stderr, "<<< kit %c%d\n%.*s\n", msg->code, msg->ces,
                        int(payload.size() - skip),
                        reinterpret_cast<const char*>(payload.data() + skip));
            // A payload shorter than its address record holds no message and is dropped.
            if (payload.size() >= skip)
                Keep(kitSent, KSent{msg->code == IP_UDP_DATA_RQ ? 'U' : 'T', msg->ces,
                                    std::string(payload.begin() + long(skip), payload.end())});
        } else if (msg->code == IP_TCP_RELEASE_RQ) {
            // The transport closes it and says so.
            released.push_back(msg->ces);
        }
        free_msg(msg);
        return true;
    }

    void ConfigureTransport() {
        using namespace sipkit;
        // Two access points on loopback: UDP, and TCP that listens. The limit of 4 connections
        // leaves room for the two that Deliver and TcpClosed use, numbers 1 and 2.
        std::vector<KIpConfigEntry> entries(2);
        for (KIpConfigEntry& e : entries) {
            e.isIpv4 = 1;
            const uint8_t loopback[4] = {127, 0, 0, 1};
            std::memcpy(e.ipv4, loopback, 4);
        }
        entries[0].accessId = kUdpAccess, entries[0].protocol = kProtocolUdp;
        entries[1].accessId = kTcpAccess, entries[1].protocol = kProtocolTcp,
        entries[1].listening = 1;
        entries[1].maxConnections = 4;
        const std::vector<uint8_t> block = EncodeIpConfig(entries);
        // The single inline byte names the entity the configuration is for, and the encoded block
        // travels in the buffer. After o_send_message the message belongs to the stack and must
        // not be touched.
        message* msg = NewMessage(kEntityApplication, kEntitySm, SM_SET_CONFIG_RQ);
        msg->inline_data[0] = kEntityIp;
        msg->inline_size = 1;
        msg->p_buffer = om_segment_into_buffers(block.data(), uint32_t(block.size()));
        msg->data_length = uint32_t(block.size());
        o_send_message(msg);
        Step();
    }

    // Moves the clock to each timer's deadline in turn up to `ms` later, so
    // that the timers that re-arm themselves fire as they would in real time.
    void Advance(uint64_t ms) {
        // The end is fixed before any timer fires, so timers that arm themselves again cannot push
        // it further out.
        const uint64_t until = Clock().NowMs() + ms;
        uint64_t deadline = 0;
        // At most 4096 timers fire in one call, which bounds the work when a timer keeps re-arming
        // at the current time. The deadline is asked for anew each time, because the Step before
        // may have added or removed timers.
        for (int fired = 0; fired < 4096 && netbricks_next_timer(&deadline) && deadline <= until;
             ++fired) {
            // A deadline already past fires without moving the clock, and the test keeps the
            // unsigned difference from wrapping.
            if (deadline > Clock().NowMs())
                Clock().Advance(deadline - Clock().NowMs());
            Step();
            Flush();
        }
        // Covers the rest of the span after the last timer: with 1000 ms to go and a single timer
        // at 250, the loop moves 250 and this moves 750. The Step that follows handles what has
        // fallen due; answers it queues wait for the next Flush.
        if (until > Clock().NowMs())
            Clock().Advance(until - Clock().NowMs());
        Step();
    }

    void AdvanceBy(FuzzInput& in) {
        // The steps lie on and around usual SIP times, such as 500 ms, 4 s, 5 s and 32 s, with
        // 32001 just past one of them. A pick of 19 gives entry 19 % 12 = 7, so 32000 ms; picks
        // from 240 up read a free value of at most 65535 ms instead.
        static const uint32_t kSteps[] = {0,    1,     250,   500,   1000,   4000,
                                          5000, 32000, 32001, 64000, 120000, 1800000};
        const uint8_t pick = in.Byte();
        Advance(pick < 240 ? kSteps[pick % std::size(kSteps)] : Word(in));
    }

    // The application's answers and the transport's closes that wait.
    void Flush() {
        // A Step may bring new closes and answers, so the work is done in rounds, at most 8 of
        // them, so that two sides answering each other without end cannot hang the input. What is
        // left waits for the next Flush.
        for (int rounds = 0; rounds < 8 && (!released.empty() || !due.empty()); ++rounds) {
            std::vector<uint16_t> closed;
            // Swapped out before use, because the Step below can add to released and due again;
            // the new entries belong to the next round.
            closed.swap(released);
            for (uint16_t ces : closed)
                FromTransport(sipkit::IP_TCP_CLOSED_IN, kTcpAccess, ces, {});
            std::deque<std::pair<uint16_t, uint8_t>> answers;
            answers.swap(due);
            for (const auto& [conn, id] : answers)
                Send(conn, id, [&](ssc_handle* h) { Status(h, AutoStatus(id)); });
            Step();
        }
    }

    // --- the far end ----------------------------------------------------------
    void FromTransport(uint8_t code, uint16_t nai, uint16_t ces,
                       const std::vector<uint8_t>& payload) {
        // When no message can be had, the event is dropped as if it had never arrived. Nothing is
        // processed here: the caller, or Run after it, must Step.
        message* msg = sipkit::NewMessage(sipkit::kEntityIp, sipkit::kEntitySip, code, nai, ces);
        if (!msg)
            return;
        sipkit::SetPayload(msg, payload);
        o_send_message(msg);
    }

    // Three of four values of how go over UDP. The others use TCP and take the connection from the
    // next bits: 3 gives connection 1 (3 / 4 % 2 = 0) and 7 gives connection 2.
    void Deliver(const std::string& text, uint8_t how) {
        using namespace sipkit;
        // Recorded as sent, mutations included, so later ACKs, CANCELs and repeats are built from
        // what the kit really received.
        Keep(peerSent, text);
        if (trace)
            fprintf(stderr, ">>> peer %s\n%s\n", how % 4 != 3 ? "UDP" : "TCP", text.c_str());
        if (how % 4 != 3) {
            // A UDP event carries the sender's address record before the text, the same layout
            // that Divert cuts off on the way out.
            std::vector<uint8_t> payload(kAddressRecordSize);
            KSipAddr from;
            ParseHostAddress("127.0.0.1", kPeerPort, from);
            WriteAddressRecord(from, payload.data());
            payload.insert(payload.end(), text.begin(), text.end());
            FromTransport(IP_UDP_DATA_IN, kUdpAccess, kNoConnection, payload);
        } else {
            const uint16_t ces = uint16_t(1 + how / 4 % 2);
            // A connection has to be announced once before its data. TcpClosed takes the number
            // out of accepted, so the next data on it announces it as a new connection.
            if (!accepted.count(ces)) {
                std::vector<uint8_t> record(kAddressRecordSize);
                KSipAddr from;
                ParseHostAddress("127.0.0.1", uint16_t(40000 + ces), from);
                WriteAddressRecord(from, record.data());
                FromTransport(IP_TCP_ACCEPTED_IN, kTcpAccess, ces, record);
                accepted.insert(ces);
            }
            FromTransport(IP_TCP_DATA_IN, kTcpAccess, ces,
                          std::vector<uint8_t>(text.begin(), text.end()));
        }
        Step();
        Flush();
    }

    void TcpClosed(FuzzInput& in) {
        // The number may never have been accepted; the stack then gets a close for a connection it
        // does not know, which it must cope with.
        const uint16_t ces = uint16_t(1 + in.Byte() % 2);
        accepted.erase(ces);
        FromTransport(sipkit::IP_TCP_CLOSED_IN, kTcpAccess, ces, {});
    }

    void Resend(FuzzInput& in) {
        if (peerSent.empty())
            return;
        // A copy, not a reference: Deliver adds the text to peerSent again, and Keep may then drop
        // the very entry it was taken from.
        const std::string text = peerSent[in.Byte() % peerSent.size()];
        Deliver(text, in.Byte());
    }

    void PeerMessage(FuzzInput& in) {
        // Kinds 1 and 2, and 4 and 5, share a case to make responses and requests inside a dialog
        // twice as likely as the rest. The last kind sends raw bytes, at most 255 * 4 = 1020 of
        // them.
        const uint8_t kind = in.Byte();
        std::string text;
        switch (kind % 8) {
            case 0:
                text = NewInvite(in);
                break;
            case 1:
            case 2:
                text = Response(in);
                break;
            case 3:
                text = AckOrCancel(in);
                break;
            case 4:
            case 5:
                text = InDialog(in);
                break;
            case 6:
                text = SubscriptionNotify(in);
                break;
            default: {
                const std::vector<uint8_t> raw = in.Bytes(in.Byte() * 4u);
                text.assign(raw.begin(), raw.end());
            }
        }
        // A builder returns an empty text when there is nothing yet to refer to, such as a
        // response before the kit has sent a request. The step then ends without reading the bytes
        // for mutations or transport.
        if (text.empty())
            return;
        // Between none and three mutations, so that a quarter of the byte's values leave the
        // message intact and sessions can advance.
        for (int n = in.Byte() % 4; n > 0; --n)
            Mutate(text, in);
        Deliver(text, in.Byte());
    }

    // The first header of that name, "" when there is none.
    static std::string Header(const std::string& text, const std::string& name) {
        // The line break in front keeps the start line from matching and ties the name to the
        // start of a line. Names are compared exactly, so "call-id" or a short form is not found.
        size_t at = text.find("\r\n" + name + ":");
        if (at == std::string::npos)
            return "";
        // Skips the two characters of the line break, the name and the colon: for "To" that is 2 +
        // 3 = 5. A value without a line break after it runs to the end of the text.
        at += name.size() + 3;
        while (at < text.size() && text[at] == ' ')
            ++at;
        return text.substr(at, text.find("\r\n", at) - at);
    }
    static std::string Param(const std::string& value, const std::string& name) {
        // Gives "" both for a missing parameter and for an empty one. In "<sip:a@h>;tag=pa;x=1"
        // the name "tag" yields "pa", as the value ends at the next separator.
        const size_t at = value.find(";" + name + "=");
        if (at == std::string::npos)
            return "";
        const size_t begin = at + name.size() + 2;
        return value.substr(begin, value.find_first_of(";>, \r", begin) - begin);
    }
    static unsigned CseqNumber(const std::string& text) {
        // A missing or non-numeric CSeq, which a mutation can cause, counts as 0.
        return unsigned(std::atol(Header(text, "CSeq").c_str()));
    }

    static size_t Word(FuzzInput& in) {
        // Two statements, because the operands of | have no fixed order and the same input must
        // always give the same value. The bytes 1 and 244 give 256 + 244 = 500.
        const size_t high = in.Byte();
        return high << 8 | in.Byte();
    }

    static std::string Pick(FuzzInput& in, std::initializer_list<const char*> choices) {
        // Takes one byte whatever the number of choices, which must not be zero. Past the end of
        // the input the byte is 0, so the first choice is also the default.
        return *(choices.begin() + in.Byte() % choices.size());
    }

    static std::string Sdp(FuzzInput& in) {
        // An audio offer with telephone events, a switch to T.38 fax in which port 0 turns the
        // audio off, and a one-way audio stream: bodies that differ enough to make a session
        // change.
        return Pick(
            in,
            {"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
             "m=audio 20000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n",
             "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
             "m=audio 0 RTP/AVP 0\r\nm=image 20002 udptl t38\r\na=T38FaxVersion:0\r\n",
             "v=0\r\no=- 1 3 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
             "m=audio 20000 RTP/AVP 18\r\na=sendonly\r\n"});
    }

    static std::string Body(const std::string& type, const std::string& body) {
        // Also writes the blank line that ends the headers, so it must come last in a message. The
        // length is right when built; only a later mutation makes it disagree with the body.
        return (body.empty() ? "" : "Content-Type: " + type + "\r\n") +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    std::string Via(FuzzInput& in) {
        // So few branches make different messages fall into the same transaction on purpose.
        // "old1" lacks the z9hG4bK prefix of RFC 3261, which makes the kit match it by the older
        // rules.
        return "SIP/2.0/UDP 127.0.0.1:" + std::to_string(kPeerPort) + ";branch=" +
               Pick(in, {"z9hG4bKfz1", "z9hG4bKfz2", "z9hG4bKfz3", "old1", "z9hG4bKfz1;rport"});
    }

    std::string NewInvite(FuzzInput& in) {
        // Each low bit adds one part: 1 reliable provisional answers, 2 session timer, 4 Replaces,
        // 8 an SDP body. So 0x0A gives an INVITE with a timer and a body.
        const uint8_t flags = in.Byte();
        std::string extra;
        if (flags & 1)
            extra += "Require: 100rel\r\n";
        if (flags & 2)
            extra += "Supported: timer, 100rel, replaces\r\nSession-Expires: " +
                     Pick(in, {"90", "1800;refresher=uac", "120;refresher=uas", "4294967295"}) +
                     "\r\n";
        // With no dialog known the bit has no effect and no byte is read for it.
        if ((flags & 4) && !dialogs.empty()) {
            const std::string& d = dialogs[in.Byte() % dialogs.size()];
            extra += "Replaces: " + d + Pick(in, {"", ";early-only", ";to-tag=x", "%3Bfrom-tag"}) +
                     "\r\n";
        }
        // Each choice read in turn (the operands of a + have no order).
        const std::string sdp = flags & 8 ? Sdp(in) : "";
        // Three Call-IDs, two tags and three CSeq numbers repeat quickly, so a later INVITE may be
        // a retransmission, a re-INVITE or a clash with an earlier one.
        const std::string callId = Pick(in, {"fz1@127.0.0.1", "fz2", "fz3@h"});
        const std::string uri =
            Pick(in, {"x@127.0.0.1", "x@127.0.0.1;transport=tcp", "%78@127.0.0.1", "x@[::1]"});
        const std::string via = Via(in);
        const std::string tag = Pick(in, {"pa", "pb"});
        const std::string cseq = Pick(in, {"1", "2", "10"});
        return "INVITE sip:" + uri + " SIP/2.0\r\nVia: " + via +
               "\r\nFrom: <sip:a@127.0.0.1:5062>;tag=" + tag +
               "\r\nTo: <sip:x@127.0.0.1>\r\nCall-ID: " + callId + "\r\nCSeq: " + cseq +
               " INVITE\r\nContact: <sip:a@127.0.0.1:5062>\r\nMax-Forwards: 70\r\n" + extra +
               Body("application/sdp", sdp);
    }

    // A response to one of the kit's last requests.
    std::string Response(FuzzInput& in) {
        // Via, From, Call-ID and CSeq are copied from the request below, since a response is
        // matched to its transaction by them.
        const std::string* request = KitRequest(in.Byte());
        if (!request)
            return "";
        static const int kStatus[] = {100, 180, 183, 200, 202, 401, 407, 481,
                                      486, 487, 491, 500, 503, 603, 302};
        const int status = kStatus[in.Byte() % std::size(kStatus)];
        const uint8_t flags = in.Byte();
        std::string to = Header(*request, "To");
        // A To that already has a tag is kept, as in a request inside a dialog. Otherwise any
        // status above 100 gets one, and 100 just when bit 1 asks for it. "peer1" is the tag the
        // other builders assume; "peer2" makes the answer look like another branch of a forked
        // call.
        if (to.find("tag=") == std::string::npos && (status > 100 || flags & 1))
            to += ";tag=" + Pick(in, {"peer1", "peer2"});
        const std::string contactParams = Pick(in, {"", ";transport=tcp"});
        std::string extra = "Contact: <sip:peer@127.0.0.1:5062" + contactParams + ">\r\n";
        // A 183 is always sent as reliable, a 180 only with bit 2. The kit then owes a PRACK that
        // names the RSeq.
        if (status == 183 || (status == 180 && flags & 2))
            extra += "Require: 100rel\r\nRSeq: " + Pick(in, {"1", "2", "7"}) + "\r\n";
        if (status == 200 && flags & 4)
            extra +=
                "Session-Expires: " + Pick(in, {"90;refresher=uac", "1800;refresher=uas", "0"}) +
                "\r\nRequire: timer\r\n";
        // Either challenge lets the kit try its credentials; the two differ in qop, so both ways
        // of computing the digest response can be reached.
        if (status == 401)
            extra += "WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"\r\n";
        if (status == 407)
            extra += "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n2\", algorithm=MD5\r\n";
        if (status == 200 && Header(*request, "CSeq").find("REGISTER") != std::string::npos)
            extra += "Expires: " + Pick(in, {"60", "0", "3600"}) + "\r\n";
        if (status == 302)
            extra += "Contact: <sip:other@127.0.0.1:5070>\r\n";
        const std::string sdp = (status == 183 || status == 200) && flags & 8 ? Sdp(in) : "";
        const std::string text =
            "SIP/2.0 " + std::to_string(status) + " Any\r\nVia: " + Header(*request, "Via") +
            "\r\nFrom: " + Header(*request, "From") + "\r\nTo: " + to +
            "\r\nCall-ID: " + Header(*request, "Call-ID") +
            "\r\nCSeq: " + Header(*request, "CSeq") + "\r\n" + extra + Body("application/sdp", sdp);
        // A 2xx answer sets up a dialog, which is kept for later Replaces values. The To tag is
        // the far end's here, as the kit made the request.
        if (status >= 200 && status < 300)
            Dialog(Header(*request, "Call-ID"), Param(to, "tag"),
                   Param(Header(*request, "From"), "tag"));
        return text;
    }

    // The ACK of the kit's last answer to an INVITE of ours, or a CANCEL of
    // our last INVITE.
    std::string AckOrCancel(FuzzInput& in) {
        // This can also be a re-INVITE that InDialog built; the newest one counts.
        const std::string* invite = Last(peerSent, "INVITE ");
        if (!invite)
            return "";
        const bool cancel = in.Byte() & 1;
        std::string to = Header(*invite, "To");
        std::string via = Header(*invite, "Via");
        const std::string* answer = KitAnswerTo(Header(*invite, "Call-ID"));
        // A CANCEL must keep the To and the Via of the INVITE, as its branch names the transaction
        // to cancel. An ACK takes the To of the kit's answer because that one carries the kit's
        // tag; without an answer it goes out with the INVITE's own To.
        if (!cancel && answer) {
            to = Header(*answer, "To");
            if (answer->rfind("SIP/2.0 2", 0) == 0)
                via = Via(in);  // RFC 3261 13.2.2.4: the ACK of a 2xx is a transaction of its own
        }
        const std::string method = cancel ? "CANCEL" : "ACK";
        // Position 7 follows "INVITE ". In "INVITE sip:x@h SIP/2.0" the next space is at 14, so 14
        // - 7 = 7 characters give "sip:x@h".
        const std::string uri = invite->substr(7, invite->find(' ', 7) - 7);
        return method + " " + uri + " SIP/2.0\r\nVia: " + via +
               "\r\nFrom: " + Header(*invite, "From") + "\r\nTo: " + to +
               "\r\nCall-ID: " + Header(*invite, "Call-ID") +
               "\r\nCSeq: " + std::to_string(CseqNumber(*invite)) + " " + method +
               "\r\nMax-Forwards: 70\r\n" + Body("", "");
    }

    // A request inside a dialog: of the kit's INVITE (we answered it) or of
    // ours (the kit answered it).
    std::string InDialog(FuzzInput& in) {
        static const char* kMethods[] = {"BYE",   "INVITE", "UPDATE",  "INFO",    "PRACK",
                                         "REFER", "NOTIFY", "OPTIONS", "MESSAGE", "SUBSCRIBE"};
        const std::string method = kMethods[in.Byte() % std::size(kMethods)];
        std::string from, to, callId, target = "sip:x@127.0.0.1";
        unsigned cseq = 0;
        const uint8_t side = in.Byte();
        // An even side byte prefers the kit's INVITE but falls back to the far end's when there is
        // none; an odd one goes straight to the far end's. From and To are swapped for the kit's
        // INVITE, because the far end is the called party there.
        if (const std::string* kitInvite = side & 1 ? nullptr : Last(kitSent, "INVITE ")) {
            callId = Header(*kitInvite, "Call-ID");
            from = Header(*kitInvite, "To");
            if (from.find("tag=") == std::string::npos)
                from += ";tag=peer1";
            to = Header(*kitInvite, "From");
            cseq = 100;
        } else if (const std::string* invite = Last(peerSent, "INVITE ")) {
            callId = Header(*invite, "Call-ID");
            from = Header(*invite, "From");
            const std::string* answer = KitAnswerTo(callId);
            to = answer ? Header(*answer, "To") : Header(*invite, "To");
            cseq = CseqNumber(*invite);
            // Requests inside a dialog go to the Contact the kit gave in its answer. Without one
            // in angle brackets the fixed target stays.
            const std::string contact = answer ? Header(*answer, "Contact") : "";
            if (contact.size() > 2 && contact.front() == '<')
                target = contact.substr(1, contact.find('>') - 1);
        } else {
            return "";
        }
        // ownCseq grows with each request, so the numbers rise as a dialog demands: an INVITE with
        // CSeq 2 and ownCseq at 3 give 6. Bit 2 of side takes off 2, which gives 4 and can fall
        // below a number the kit has already seen.
        cseq = cseq + 1 + ownCseq++;
        if (side & 2)
            cseq -= 2;
        std::string extra;
        std::string type, body;
        if (method == "PRACK") {
            // RAck repeats the RSeq and the whole CSeq of the kit's newest 18x answer: RSeq 5 and
            // "1 INVITE" make "5 1 INVITE". With no such answer a made-up value is sent, which the
            // kit has to refuse or ignore.
            const std::string* reliable = Last(kitSent, "SIP/2.0 18");
            extra += "RAck: " +
                     (reliable ? Header(*reliable, "RSeq") + " " + Header(*reliable, "CSeq")
                               : std::string("1 1 INVITE")) +
                     "\r\n";
        } else if (method == "REFER") {
            const std::string headers = Pick(
                in, {"", "?Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%3D2", "?replaces=x", "?Foo=bar"});
            extra += "Refer-To: <sip:2000@127.0.0.2:5070" + headers + ">\r\n";
        } else if (method == "NOTIFY") {
            const std::string state =
                Pick(in, {"active;expires=60", "terminated;reason=noresource"});
            extra += "Event: refer\r\nSubscription-State: " + state + "\r\n";
            type = "message/sipfrag",
            body = Pick(in, {"SIP/2.0 100 Trying\r\n", "SIP/2.0 200 OK\r\n", "junk"});
        } else if (method == "INFO") {
            type = "application/dtmf-relay", body = "Signal=1\r\nDuration=100\r\n";
        } else if (method == "INVITE" || method == "UPDATE") {
            // Two bytes, one for the body and one for the timer, so that an UPDATE that merely
            // refreshes the session is possible as well.
            if (in.Byte() & 1)
                type = "application/sdp", body = Sdp(in);
            if (in.Byte() & 1)
                extra += "Session-Expires: 90;refresher=uas\r\nSupported: timer\r\n";
        } else if (method == "SUBSCRIBE") {
            extra += "Event: dialog\r\nExpires: 60\r\n";
        }
        const std::string via = Via(in);
        return method + " " + target + " SIP/2.0\r\nVia: " + via + "\r\nFrom: " + from +
               "\r\nTo: " + to + "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(cseq) +
               " " + method + "\r\nContact: <sip:a@127.0.0.1:5062>\r\nMax-Forwards: 70\r\n" +
               extra + Body(type, body);
    }

    // A NOTIFY of the application's SUBSCRIBE.
    std::string SubscriptionNotify(FuzzInput& in) {
        const std::string* subscribe = Last(kitSent, "SUBSCRIBE ");
        if (!subscribe)
            return "";
        // The subscriber's To becomes the From here, with the tag a response would have given it,
        // and the Event is copied back, so that the NOTIFY matches the kit's subscription.
        std::string to = Header(*subscribe, "To");
        if (to.find("tag=") == std::string::npos)
            to += ";tag=peer1";
        const std::string body = "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n";
        const std::string via = Via(in);
        const std::string state = Pick(in, {"active;expires=60", "terminated"});
        return "NOTIFY sip:a@127.0.0.1 SIP/2.0\r\nVia: " + via + "\r\nFrom: " + to +
               "\r\nTo: " + Header(*subscribe, "From") +
               "\r\nCall-ID: " + Header(*subscribe, "Call-ID") +
               "\r\nCSeq: " + std::to_string(1 + ownCseq++) +
               " NOTIFY\r\nEvent: " + Header(*subscribe, "Event") +
               "\r\nSubscription-State: " + state + "\r\nMax-Forwards: 70\r\n" +
               Body("application/simple-message-summary", body);
    }

    static void Mutate(std::string& text, FuzzInput& in) {
        const uint8_t how = in.Byte();
        // The start line is not in the list, and the search stops at the blank line, so the body
        // is never taken for headers. Without any header line the mutation works on the text from
        // its start.
        std::vector<size_t> lines;  // where each header line starts
        for (size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < text.size();
             at = text.find("\r\n", at + 2)) {
            if (text.compare(at, 4, "\r\n\r\n") == 0)
                break;
            lines.push_back(at + 2);
        }
        const size_t at = lines.empty() ? 0 : lines[in.Byte() % lines.size()];
        const size_t end = text.find("\r\n", at);
        const size_t lineEnd = end == std::string::npos ? text.size() : end + 2;
        switch (how % 7) {
            case 0:
                text.erase(at, lineEnd - at);
                break;
            case 1:
                text.insert(at, text.substr(at, lineEnd - at));
                break;
            case 2: {
                const size_t colon = text.find(':', at);
                const std::vector<uint8_t> raw = in.Bytes(in.Byte() % 24);
                // Only a colon on this same line counts. When there is none, find gives a later
                // position or npos, neither of which is below end, and the text stays as it is.
                if (colon < end)
                    text.replace(colon + 1, end - colon - 1,
                                 " " + std::string(raw.begin(), raw.end()));
                break;
            }
            case 3: {
                const std::vector<uint8_t> raw = in.Bytes(in.Byte() % 32);
                // The position is a multiple of 4 up to 1020, held to the text's length because
                // insert throws beyond it.
                const size_t where = std::min(text.size(), size_t(in.Byte()) * 4);
                text.insert(where, std::string(raw.begin(), raw.end()));
                break;
            }
            case 4:
                // An earlier mutation can have emptied the text, and % 0 must not happen.
                if (!text.empty()) {
                    const size_t where = Word(in) % text.size();
                    // The value is between 1 and 255, never 0, so the XOR always changes the byte.
                    text[where] ^= char(1 + in.Byte() % 255);
                }
                break;
            case 5:
                // The + 1 lets the full length come up as well as 0, and keeps the divisor from
                // being zero.
                text.resize(Word(in) % (text.size() + 1));
                break;
            default:
                // A value of another message of the same kind (tags, branch, CSeq).
                for (const char* from : {"tag=pa", "tag=peer1", "z9hG4bKfz1", "CSeq: 1 "})
                    if (size_t p = text.find(from); p != std::string::npos && in.Byte() & 1) {
                        // The new text is picked on its own, whatever was found, so a tag can also
                        // turn into a branch. The break leaves it at one replacement in a call.
                        text.replace(p, std::strlen(from),
                                     Pick(in, {"tag=pb", "tag=peer2", "z9hG4bKfz2", "CSeq: 3 "}));
                        break;
                    }
        }
    }

    // --- what each side sent ----------------------------------------------------
    template <typename T>
    static void Keep(std::deque<T>& list, T item) {
        // Holds the newest 16 items, enough for the steps to refer back while memory stays
        // bounded. A pointer from Last, KitRequest or KitAnswerTo into a list is good until the
        // next Keep on it.
        list.push_back(std::move(item));
        if (list.size() > 16)
            list.pop_front();
    }
    static const std::string* Last(const std::deque<std::string>& list, const char* start) {
        // Searches from the newest entry back, so a builder always refers to the latest matching
        // message.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->rfind(start, 0) == 0)
                return &*it;
        return nullptr;
    }
    static const std::string* Last(const std::deque<KSent>& list, const char* start) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->text.rfind(start, 0) == 0)
                return &it->text;
        return nullptr;
    }
    const std::string* KitRequest(uint8_t back) const {
        // Newest first, and just the newest four can be picked: with ten requests, back 6 gives
        // index 6 % 4 = 2, the third newest.
        std::vector<const std::string*> requests;
        for (auto it = kitSent.rbegin(); it != kitSent.rend(); ++it)
            if (it->text.rfind("SIP/2.0 ", 0) != 0)
                requests.push_back(&it->text);
        return requests.empty() ? nullptr : requests[back % std::min<size_t>(requests.size(), 4)];
    }
    // Not const, since it also records the dialog it finds. A 100 is passed over because it need
    // not carry the kit's tag; the status starts at position 8, after "SIP/2.0 ".
    const std::string* KitAnswerTo(const std::string& callId) {
        for (auto it = kitSent.rbegin(); it != kitSent.rend(); ++it)
            if (it->text.rfind("SIP/2.0 ", 0) == 0 && Header(it->text, "Call-ID") == callId &&
                Header(it->text, "CSeq").find("INVITE") != std::string::npos &&
                it->text.compare(8, 3, "100") != 0) {
                const std::string to = Header(it->text, "To");
                Dialog(callId, Param(Header(it->text, "From"), "tag"), Param(to, "tag"));
                return &it->text;
            }
        return nullptr;
    }
    // The Replaces values that name a dialog (RFC 3891 6.1).
    void Dialog(const std::string& callId, const std::string& toTag, const std::string& fromTag) {
        // Both callers pass the far end's tag as toTag and the kit's as fromTag. An entry reads
        // like "fz2;to-tag=pa;from-tag=" followed by the kit's tag. The same dialog may be listed
        // more than once.
        if (callId.empty() || toTag.empty())
            return;
        Keep(dialogs, callId + ";to-tag=" + toTag + ";from-tag=" + fromTag);
    }

    // --- the application ----------------------------------------------------------
    static int Entry(message* msg) {
        using namespace sipkit;
        FuzzSipStack* self = current;
        // The configuration request is turned around into its own confirmation. o_send_message
        // takes the message over, so this path returns before the free at the end.
        if (msg->from == kEntitySm && msg->code == SM_SET_CONFIG_RQ) {
            msg->from = kEntityApplication;
            msg->to = kEntitySm;
            msg->code = SM_SET_CONFIG_CO;
            const uint8_t done[3] = {kResultDone, 0, 0};
            SetPayload(msg, done, 3);
            o_send_message(msg);
            return 2;
        }
        if (msg->from == kEntitySsc && msg->code != SSC_ERROR_IN) {
            // The events' headers and bodies read as the application does.
            ssc_handle* handle = ssc_alloc_handle();
            // The result is not used; the point is to run the decoding over every event, with the
            // sanitizers watching.
            ssc_unformat_msg(handle, msg);
            ssc_free_handle(handle);
            if (self->trace)
                fprintf(stderr, "=== event %d on %d\n", msg->code, msg->ces);
            self->Event(msg->code, msg->ces);
        }
        // Only messages marked to_free are released here; freeing another would release it twice.
        if (msg->to_free)
            free_msg(msg);
        return 2;
    }

    void Event(uint8_t code, uint16_t conn) {
        using namespace sipkit;
        // Any event makes its connection known, so that Finish closes it, until the closed event
        // takes it out again. That event returns early and so leaves lastConn as it was.
        if (conn != kNoConnection)
            conns.insert(conn);
        if (code == SSC_CALL_CLOSED_IN) {
            conns.erase(conn);
            return;
        }
        lastConn = conn;
        if (code == kCloseSession + kIn) {  // the far end's BYE or CANCEL
            // Without bit 0x40 the far end's BYE or CANCEL stays unanswered, and the kit has to
            // deal with an application that does not react.
            if (closing || policy & 0x40)
                due.emplace_back(conn, SSC_M_ID_CLOSE_SESSION_CO);
            return;
        }
        if (code < kInvite + kIn || code > kUnknownMethod + kIn || code == kAck + kIn)
            return;
        // Events number their methods from kIn up, so taking it off gives the method. SSC_M_ID_ANY
        // stands for a method that has no answer.
        const uint8_t answer = AnswerId(uint8_t(code - kIn));
        const bool invite = code == kInvite + kIn;
        // Low three bits of 0 leave an INVITE unanswered, and bit 0x80 turns the answers to the
        // other methods on. Policy 0x83 refuses an INVITE with 486 (0x83 % 8 = 3) and answers the
        // rest, but not a BYE, as 0x40 is off. Once closing is set, everything is answered.
        if (answer != SSC_M_ID_ANY &&
            (closing || (invite ? policy % 8 != 0 : (policy & 0x80) != 0)))
            due.emplace_back(conn, answer);
    }

    static uint8_t AnswerId(uint8_t method) {
        using namespace sipkit;
        switch (method) {
            case kInvite:
                return SSC_M_ID_INVITE_CO;
            case kOptions:
                return SSC_M_ID_OPTIONS_CO;
            case kInfo:
                return SSC_M_ID_INFO_CO;
            case kPrack:
                return SSC_M_ID_PRACK_CO;
            case kUpdate:
                return SSC_M_ID_UPDATE_CO;
            case kRefer:
                return SSC_M_ID_REFER_CO;
            case kMessage:
                return SSC_M_ID_MESSAGE_CO;
            case kNotify:
                return SSC_M_ID_NOTIFY_CO;
            case kSubscribe:
                return SSC_M_ID_SUBSCRIBE_CO;
            default:
                return SSC_M_ID_ANY;
        }
    }

    uint32_t AutoStatus(uint8_t id) const {
        using namespace sipkit;
        // While closing, a new INVITE is refused with 486 so that no new session starts, and the
        // rest get 200 so that their transactions end.
        if (closing)
            return id == SSC_M_ID_INVITE_CO ? 486 : 200;
        if (id == SSC_M_ID_INVITE_CO) {
            // 180 and 183 are provisional and the policy sends no final answer after them, so such
            // a call stays open until it is cancelled, answered by a played request or closed by
            // Finish.
            static const uint32_t kInviteAnswers[] = {200, 180, 200, 486, 183, 200, 603, 200};
            return kInviteAnswers[policy % 8];
        }
        return id == SSC_M_ID_REFER_CO ? 202 : 200;
    }

    // The handle lives just for this call: fill runs at once, so its lambda may capture by
    // reference, and the handle is freed after sending whatever it holds.
    template <typename Fill>
    static void Send(uint16_t conn, uint8_t id, const Fill& fill) {
        ssc_handle* handle = ssc_alloc_handle();
        ssc_init_handle(handle, id);
        fill(handle);
        ssc_format_and_send_msg(0, conn, 255, handle);
        ssc_free_handle(handle);
    }
    static void Status(ssc_handle* h, uint32_t code) {
        ssc_alloc_header_id(h, sipkit::SSC_H_STATUS, 1)->number = code;
    }

    // One of the application's requests or answers, on a connection it
    // used or was told of.
    void ApplicationRequest(FuzzInput& in) {
        using namespace sipkit;
        // The first five as below: a seed means the same to both targets.
        static const uint8_t kIds[] = {
            SSC_M_ID_INVITE,    SSC_M_ID_OPTIONS,       SSC_M_ID_REGISTER,
            SSC_M_ID_SUBSCRIBE, SSC_M_ID_CLOSE_SESSION, SSC_M_ID_INVITE,
            SSC_M_ID_INVITE_CO, SSC_M_ID_ACK,           SSC_M_ID_CLOSE_SESSION_CO,
            SSC_M_ID_REFER,     SSC_M_ID_NOTIFY,        SSC_M_ID_UPDATE,
            SSC_M_ID_PRACK,     SSC_M_ID_INFO,          SSC_M_ID_MESSAGE,
            SSC_M_ID_PRACK_CO,  SSC_M_ID_UPDATE_CO,     SSC_M_ID_REFER_CO,
            SSC_M_ID_INFO_CO,   SSC_M_ID_PARAM_SESSION, SSC_M_ID_OPTIONS_CO,
            SSC_M_ID_BYE,       SSC_M_ID_CANCEL};
        // Without the application's own play, only the requests that make
        // client transactions and the close.
        static const uint8_t kRequests[] = {SSC_M_ID_INVITE, SSC_M_ID_OPTIONS, SSC_M_ID_REGISTER,
                                            SSC_M_ID_SUBSCRIBE, SSC_M_ID_CLOSE_SESSION};
        const uint8_t pick = in.Byte();
        // In both modes picks 0 to 4 mean the same request. Beyond that they part: 7 is an ACK
        // with the application's play and a REGISTER without (7 % 5 = 2).
        const uint8_t id =
            withApplication ? kIds[pick % std::size(kIds)] : kRequests[pick % std::size(kRequests)];
        const uint8_t which = in.Byte();
        // Connections 1 to 3 are the default, few enough to be used again. Bit 0x80 takes the one
        // of the last event and bit 0x40 any known one: which 0x44 (68) with {1, 2, 9} known gives
        // index 68 % 3 = 2, so 9.
        uint16_t conn = uint16_t(1 + which % 3);
        if (which & 0x80 && lastConn != kNoConnection)
            conn = lastConn;
        else if (which & 0x40 && !conns.empty())
            conn = *std::next(conns.begin(), long(which % conns.size()));
        // Noted before sending, so Finish closes it even when the kit never reports an event on
        // it.
        conns.insert(conn);
        const uint8_t flags = in.Byte();
        static const uint32_t kStatus[] = {200, 180, 183, 486, 202, 603, 100, 0};
        const uint32_t status = kStatus[in.Byte() % std::size(kStatus)];
        std::string uriHeaders;
        if (flags & 0x20) {
            const std::vector<uint8_t> raw = in.Bytes(in.Byte() % 48);
            uriHeaders.assign(raw.begin(), raw.end());
        }
        Send(conn, id, [&](ssc_handle* h) {
            // This test and the one for the status rely on the numeric order of the SSC_M_ID
            // values, with the plain requests up to MESSAGE and the answers from INVITE_CO on. An
            // id put in between changes what gets a URI or a status.
            if (id <= SSC_M_ID_MESSAGE && id != SSC_M_ID_ACK && id != SSC_M_ID_BYE) {
                ssc_header* uri = ssc_alloc_header_id(h, SSC_H_REQUEST_URI, 1);
                // The percent sign and the space are not allowed unescaped in a URI's user part,
                // so this makes the kit escape them when it writes the request.
                uri->uri.user = flags & 0x10 ? "a%b c" : "service";
                uri->uri.host = "127.0.0.1";
                uri->uri.port = kPeerPort;
                if (flags & 1)
                    uri->uri.params = "transport=tcp";
            }
            if (id >= SSC_M_ID_INVITE_CO || id == SSC_M_ID_CLOSE_SESSION)
                Status(h, status);
            if (flags & 2) {
                ssc_header* body = ssc_alloc_header_id(h, SSC_H_MESSAGE_BODY, 1);
                body->name = id == SSC_M_ID_INFO ? "application/dtmf-relay" : "application/sdp";
                body->text = id == SSC_M_ID_INFO ? "Signal=5\r\n" : Sdp(in);
            }
            if (flags & 4)
                ssc_alloc_header_id(h, SSC_H_REQUIRE, 1)->name = "100rel";
            if (flags & 8) {
                ssc_header* timer = ssc_alloc_header_id(h, SSC_H_SESSION_EXPIRES, 1);
                timer->number = flags & 0x40 ? 90 : 1800;
                timer->name = flags & 0x80 ? "uac" : "uas";
            }
            if (!uriHeaders.empty())
                ssc_alloc_header_id(h, SSC_H_URI_HEADERS, 1)->text = uriHeaders;
            if (id == SSC_M_ID_REFER) {
                ssc_header* to = ssc_alloc_header_id(h, SSC_H_REFER_TO, 1);
                to->uri.user = "2000";
                to->uri.host = "127.0.0.2";
                to->uri.port = 5070;
                // Bit 0x40 also picks the session time above; the flag bits are shared, and their
                // meaning depends on the request.
                if (!dialogs.empty() && flags & 0x40)
                    to->uri.headers = "Replaces=" + dialogs.back();
            }
            if (id == SSC_M_ID_NOTIFY || id == SSC_M_ID_SUBSCRIBE) {
                ssc_alloc_header_id(h, SSC_H_EVENT, 1)->name =
                    id == SSC_M_ID_NOTIFY ? "refer" : "message-summary";
                if (id == SSC_M_ID_NOTIFY) {
                    ssc_header* state = ssc_alloc_header_id(h, SSC_H_SUBSCRIPTION_STATE, 1);
                    state->name = flags & 0x80 ? "terminated" : "active";
                    state->number = 60;
                }
            }
            // Expires 0 asks to end the registration or subscription, 60 to start or refresh it.
            if (id == SSC_M_ID_REGISTER || id == SSC_M_ID_SUBSCRIBE)
                ssc_alloc_header_id(h, SSC_H_EXPIRES, 1)->number = flags & 0x80 ? 0 : 60;
            if (id == SSC_M_ID_PARAM_SESSION) {
                ssc_header* auth = ssc_alloc_header_id(h, SSC_H_USER_AUTH, 1);
                auth->name = "r";
                auth->display = "u";
                auth->text = "p";
            }
        });
        Step();
        Flush();
    }

    // Everything the application knows is closed, then virtual time runs
    // until no timer is left.
    void Finish() {
        using namespace sipkit;
        // Set before the first Flush, so that answers still waiting already follow the closing
        // rules.
        closing = true;
        Flush();
        // Repeated because a close can itself bring late events or a new connection, which the
        // next round then closes. The 40 minutes outlast the longest session time the application
        // asks for, 1800 s.
        for (int round = 0; round < 3; ++round) {
            // Walks a copy, since closed events erase from conns and would break an iterator into
            // it.
            for (uint16_t conn : std::set<uint16_t>(conns))
                Send(conn, SSC_M_ID_CLOSE_SESSION, [](ssc_handle*) {});
            Step();
            Flush();
            Advance(40 * 60 * 1000);
            Flush();
        }
        // Every INVITE, session and transaction ends within this time.
        for (int round = 0; round < 8 && netbricks_timer_count() > 0; ++round) {
            Advance(60 * 60 * 1000);
            Flush();
        }
        if (trace)
            fprintf(stderr, "=== left: %zu transactions, %zu sessions, %zu timers\n",
                    netbricks_held(kEntitySip), netbricks_held(kEntitySsc),
                    netbricks_timer_count());
        // Checked while the stack still runs: the shutdown in the destructor could clear what was
        // left and so hide it.
        SipRequire(netbricks_held(kEntitySip) == 0);
        SipRequire(netbricks_held(kEntitySsc) == 0);
        SipRequire(netbricks_timer_count() == 0);
    }

    static inline FuzzSipStack* current = nullptr;
    // VX9_FUZZ_SIP_TRACE: what each side sends and the application's
    // events, on stderr (for reading what a seed plays).
    const bool trace = std::getenv("VX9_FUZZ_SIP_TRACE") != nullptr;
    const bool withApplication;
    uint8_t policy = 0;
    bool closing = false;
    // Shared by InDialog and SubscriptionNotify, so the numbers of the far end's requests keep
    // rising across both.
    unsigned ownCseq = 0;
    uint16_t lastConn = sipkit::kNoConnection;
    std::set<uint16_t> conns;
    std::set<uint16_t> accepted;
    // released and due are filled inside the stack's callbacks and emptied by Flush, outside of
    // them.
    std::vector<uint16_t> released;
    std::deque<std::pair<uint16_t, uint8_t>> due;
    std::deque<KSent> kitSent;
    std::deque<std::string> peerSent;
    std::deque<std::string> dialogs;
};

}  // namespace fuzz
