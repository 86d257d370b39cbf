#pragma once
// Q.931 calls over an established LAPD link to a scripted peer, on virtual
// time: the fixture of the call-control and supplementary-service tests.

#include <gtest/gtest.h>

#include <optional>

#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KLapdPeer.h"
#include "KQ931Script.h"

namespace isdntest {

// The first outgoing call of a NAI takes this reference; the peer answers
// with the flag bit set.
constexpr uint16_t kOurRef = 0x0002;
constexpr uint16_t kOurRefAnswered = 0x8002;
// An incoming call's reference, and ours in answers to it.
constexpr uint16_t kPeerRef = 0x0011;
constexpr uint16_t kPeerRefAnswered = 0x8011;

class Q931Calls : public KLapdPeer {
protected:
    void Up(int variant, ISDNInterfaceConfig config = Quiet()) {
        Enable(variant, config);
        Establish();
    }
    void PeerSends(const Bytes& message) { KLapdPeer::PeerSends(message, ourNs); }
    // The stack's next Q.931 message, acknowledged; the peer answers the
    // stack's enquiries (RR with P=1) on the way.
    Bytes NextMessage() {
        for (Bytes frame = NextFrame(); !frame.empty(); frame = NextFrame()) {
            if (frame.size() >= 4 && (frame[2] & 0x01) != 0 && (frame[3] & 0x01) != 0) {
                FeedS(0x01, false, ourNs, true);
                continue;
            }
            if (frame.size() < 4 || (frame[2] & 0x01) != 0)
                continue;
            ourNs = ((frame[2] >> 1) + 1) % 128;
            FeedS(0x01, false, ourNs, false);
            return Bytes(frame.begin() + 4, frame.end());
        }
        return {};
    }
    // Virtual time moves on once the stack has handled what it was given.
    void Advance(uint64_t ms) {
        ASSERT_TRUE(drain.Drain());
        KLapdPeer::Advance(ms);
    }
    // The next indication of that type; others on the way are skipped.
    std::optional<KIndication> Next(uint8_t type) {
        while (auto indication = isdn.indications.Wait(kPatienceMs))
            if (indication->type == type)
                return indication;
        return std::nullopt;
    }
    // No Q.931 message sent nor indication raised once the stack handled
    // what it was given (acknowledgements do not count).
    bool NothingMore() {
        if (!drain.Drain())
            return false;
        bool none = isdn.indications.Size() == 0;
        while (auto frame = isdn.frames.Wait(0)) {
            isdn.ConfirmFrame(kNai);
            const Bytes bytes = frame->Bytes();
            none = none && (bytes.size() < 4 || (bytes[2] & 0x01) != 0);
        }
        return none;
    }

    // An outgoing call to 1234 from 5678 (restricted, network provided).
    int Dial() {
        const int callId = isdn.api.CreateCall(kNai);
        auto* request = NewSetup("1234", 0x21, "5678", 0x11);
        isdn.Request(request, callId, kNai);
        return callId;
    }
    static Bytes OurSetup(const Bytes& channel = {}) {
        Bytes setup = With(Header(kOurRef, Q931MsgType::Setup), {0xA1});
        setup = With(setup, kSpeech);
        setup = With(setup, channel);
        setup = With(setup, {0x6C, 0x06, 0x11, 0xA3, '5', '6', '7', '8'});
        return With(setup, {0x70, 0x05, 0xA1, '1', '2', '3', '4'});
    }
    template <typename Record>
    void Request(int callId) {
        isdn.Request(new Record, callId, kNai);
    }
    void RequestCause(Q931CauseCarryingReq* request, int callId, uint8_t cause) {
        request->cause = new Q931Cause(cause);
        isdn.Request(request, callId, kNai);
    }

    uint32_t ourNs = 0;
};

}  // namespace isdntest
