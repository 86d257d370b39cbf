#pragma once
// The far end of one D channel, played by the test: the stack linked into
// the test runs on virtual time, its frames are collected (and confirmed as
// the boards do), and the test feeds the frames of the peer. The stack's
// side is NAI 0; its peer is the other side of Q.921 (network for a user
// side and the reverse).

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/System/IsdnBuffer.h"
#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "KIsdn/System/KIsdnThread.h"
#include "KIsdnHarness.h"
#include "KStackDrain.h"
#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KTestClock.h"

namespace isdntest {

using Bytes = std::vector<uint8_t>;

class KLapdPeer : public ::testing::Test {
protected:
    static constexpr int kNai = 0;

    void SetUp() override { ASSERT_EQ(isdn.Start(), 1); }
    // The common runtime's finalisation waits for threads that sleep in
    // virtual time: time moves on until the stack is down.
    void TearDown() override {
        std::atomic<bool> stopped{false};
        std::thread ticker([&] {
            while (!stopped) {
                clock.Advance(TimerManager::PassPeriodMs);
                clock.AwaitWaiters(clock.Waiters() + 1, 10);
            }
        });
        isdn.Stop();
        stopped = true;
        ticker.join();
    }

    // Enables NAI 0; the restart procedure is off unless the test wants it.
    void Enable(int variant, ISDNInterfaceConfig config = Quiet()) {
        network = variant == ivNetwork;
        ASSERT_EQ(isdn.EnableLink(kNai, variant, config), 1);
    }
    static ISDNInterfaceConfig Quiet() {
        ISDNInterfaceConfig config;
        config.RestartProcedureOnLinkEstablish = 0;
        return config;
    }

    // The stack's next frame, confirmed to it unless told otherwise; empty
    // when none came.
    Bytes NextFrame(bool confirm = true) {
        auto frame = isdn.frames.Wait(kPatienceMs);
        if (!frame)
            return {};
        if (confirm)
            isdn.ConfirmFrame(kNai);
        return frame->Bytes();
    }
    // Nothing more was sent once the stack has handled what it was given.
    bool Silent() { return drain.Drain() && isdn.frames.Size() == 0; }

    // The peer's frames. Its commands carry C/R 1 when it is the network
    // side, its responses C/R 1 when it is the user side.
    uint8_t PeerAddress(bool command) const { return command != network ? 0x02 : 0x00; }
    // The stack's frames: the reverse.
    uint8_t OurAddress(bool command) const { return command == network ? 0x02 : 0x00; }

    void Feed(const Bytes& frame) { ASSERT_EQ(isdn.FeedFrame(kNai, frame), 1); }
    void FeedU(uint8_t control, bool command) { Feed({PeerAddress(command), 0x01, control}); }
    void FeedS(uint8_t type, bool command, uint32_t nr, bool pf) {
        Feed({PeerAddress(command), 0x01, type, static_cast<uint8_t>(nr << 1 | (pf ? 1 : 0))});
    }
    void FeedI(uint32_t ns, uint32_t nr, const Bytes& info, bool p = false) {
        Bytes frame = {PeerAddress(true), 0x01, static_cast<uint8_t>(ns << 1),
                       static_cast<uint8_t>(nr << 1 | (p ? 1 : 0))};
        frame.insert(frame.end(), info.begin(), info.end());
        Feed(frame);
    }

    Bytes OurU(uint8_t control, bool command) const { return {OurAddress(command), 0x01, control}; }
    Bytes OurS(uint8_t type, bool command, uint32_t nr, bool pf) const {
        return {OurAddress(command), 0x01, type, static_cast<uint8_t>(nr << 1 | (pf ? 1 : 0))};
    }

    // Physical link up, SABME answered with UA F=1, management 160.
    void Establish() {
        isdn.api.LinkActivateInd(kNai);
        ASSERT_EQ(NextFrame(), OurU(0x7F, true));
        FeedU(0x73, false);
        auto event = isdn.management.Wait(kPatienceMs);
        ASSERT_TRUE(event.has_value());
        ASSERT_EQ(event->type, ISDN_DL_ESTABLISHED);
    }

    // A Q.931 message handed to LAPD as the Q.931 side does.
    void Queue(const Bytes& message) {
        uint8_t* buffer = IsdnBuf_allocLarge();
        std::copy(message.begin(), message.end(), buffer);
        IsdnQueue_post<LapdServerMsg>(kNai, buffer, static_cast<uint32_t>(message.size()), true);
    }
    // A message built with the stack's encoder, handed to LAPD the same way.
    void Queue(Q931TxMsg& message) {
        ASSERT_TRUE(message.Valid());
        const uint32_t length = message.Length();
        IsdnQueue_post<LapdServerMsg>(kNai, message.Release(), length, true);
    }
    static Bytes Message(uint8_t n) { return {0x08, 0x02, 0x00, n, 0x7B}; }

    // The next I frame of the stack, S frames skipped; the peer acknowledges
    // it. The Q.931 message it carries; empty when none came.
    Bytes NextMessage(bool acknowledge = true) {
        for (Bytes frame = NextFrame(); !frame.empty(); frame = NextFrame()) {
            if (frame.size() < 4 || (frame[2] & 0x01) != 0)
                continue;
            if (acknowledge)
                FeedS(0x01, false, ((frame[2] >> 1) + 1) % 128, false);
            return Bytes(frame.begin() + 4, frame.end());
        }
        return {};
    }
    // The peer sends a Q.931 message in its next I frame.
    void PeerSends(const Bytes& message, uint32_t nr) { FeedI(peerNs++ % 128, nr, message); }

    // Moves virtual time and waits for the timer pass at the new time.
    void Advance(uint64_t ms) {
        const uint64_t before = TimerManager::CompletedPasses();
        clock.Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(before, kPatienceMs));
    }

    KTestClock clock;
    KIsdnHarness isdn{KIsdnApi::Linked()};
    KStackDrain drain;
    bool network = false;
    uint32_t peerNs = 0;
};

}  // namespace isdntest
