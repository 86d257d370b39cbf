#pragma once
// libpri, another Q.931 implementation, as the network at the far end of
// link 0 (user side) of a device: libpri runs in the test's thread, the
// stack library in its own. Each fixture gives the device and how its
// link's frames reach libpri; the calls run through the device's command
// rows, as the API hands the application's commands over.

#ifdef VX9_HAVE_LIBPRI

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KIsdn/interop/tests/KLibpriPeer.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/KDevice.h"
#include "VX9/KDynamicLibrary.h"

namespace isdntest {

// Frames of link 0 on their way to libpri, handed over between threads.
class KFrameQueue {
public:
    void Push(const uint8_t* bytes, size_t length) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            frames.emplace_back(bytes, bytes + length);
        }
        arrived.notify_one();
    }
    // The next frame, waiting a little for one.
    bool Next(std::vector<uint8_t>& frame) {
        std::unique_lock<std::mutex> hold(mutex);
        arrived.wait_for(hold, std::chrono::milliseconds(5), [this] { return !frames.empty(); });
        if (frames.empty())
            return false;
        frame = std::move(frames.front());
        frames.pop_front();
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<uint8_t>> frames;
};

class KLibpriCalls : public vx9test::KMonitorFixture {
protected:
    static constexpr unsigned kCalls = 30;
    static constexpr int kNormalClearing = 16;
    static constexpr int CmConnect = 6;
    static constexpr int CmDisconnect = 5;
    static constexpr int CmMakeCall = 13;
    static constexpr auto kPatience = std::chrono::seconds(30);

    void TearDown() override {
        if (HasFailure())
            std::cerr << "libpri said:\n" << KLibpriPeer::Diagnostics();
        KMonitorFixture::TearDown();
    }

    // The device whose link 0 libpri serves.
    virtual KDevice& Device() = 0;
    // Brings what the device raised since the last call to the recorder.
    virtual void CollectEvents() {}
    // libpri as the network; its frames go to the device by toDevice.
    void StartPeer(KLibpriPeer::Sink toDevice) {
        peer = std::make_unique<KLibpriPeer>(PRI_NETWORK, std::move(toDevice));
        peer->onEvent = [this](const KPriEvent& e) { OnPeerEvent(e); };
    }

    // A far end that answers what rings it and completes every clearing;
    // it keeps what it saw.
    void OnPeerEvent(const KPriEvent& e) {
        ++peerEvents[e.type];
        switch (e.type) {
            case PRI_EVENT_RING:
                rings.push_back(e);
                pri_answer(peer->Pri(), e.call, e.channel, 1);
                break;
            case PRI_EVENT_ANSWER:
                ++answers;
                break;
            case PRI_EVENT_HANGUP_REQ:
            case PRI_EVENT_HANGUP:
                hangups.push_back(e.cause);
                pri_hangup(peer->Pri(), e.call, e.cause);
                break;
            default:
                break;
        }
    }

    // Moves frames both ways and runs libpri's timers until done holds;
    // false when it did not within the patience.
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::vector<uint8_t> frame;
        for (;;) {
            CollectEvents();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            while (toPeer.Next(frame))
                peer->Receive(frame);
            peer->RunTimers();
        }
    }
    size_t Count(int code) {
        size_t n = 0;
        for (const auto& e : events.Taken())
            if (e.code == code && e.objectType == VX9_OBJ_CHANNEL && e.object < int(kCalls))
                ++n;
        return n;
    }
    int Send(uint32_t channel, int code, std::string text) {
        VX9_COMMAND command{static_cast<int32_t>(channel), code, text.data()};
        return Device().SendCommand(&command);
    }
    KISDNChannel& Channel(uint32_t n) {
        return Device().GetChannelList().GetChannel(n).Get<KISDNChannel>();
    }
    bool AllFree() {
        for (uint32_t n = 0; n < kCalls; ++n)
            if (Channel(n).GetCurrentCallStatus() != kcsFree || Channel(n).GetCallId() != -1)
                return false;
        return true;
    }
    // The channel's B-channel number on the span.
    int Timeslot(uint32_t n) { return manager->TimeslotOf(0, n); }

    // Thirty calls of the application to libpri, then thirty of libpri to
    // the application, each answered and cleared with cause 16.
    void ThirtyCallsEachWay() {
        ASSERT_TRUE(RunUntil([this] { return Count(kceChannelFree) == kCalls; }))
            << "the data link with libpri came up";

        for (uint32_t n = 0; n < kCalls; ++n)
            ASSERT_EQ(Send(n, CmMakeCall,
                           "dest_addr=\"55" + std::to_string(100 + n) + "\" orig_addr=\"4321\""),
                      ksSuccess)
                << n;
        ASSERT_TRUE(RunUntil([this] { return Count(kceConnect) == kCalls; }))
            << rings.size() << " rang libpri";
        ASSERT_EQ(rings.size(), kCalls);
        std::map<int, std::string> dialled;  // libpri's B channel -> called number
        for (const auto& ring : rings) {
            dialled[ring.channel & 0xFF] = ring.called;
            EXPECT_EQ(ring.calling, "4321");
        }
        for (uint32_t n = 0; n < kCalls; ++n)
            EXPECT_EQ(dialled[Timeslot(n)], "55" + std::to_string(100 + n)) << "channel " << n;
        for (uint32_t n = 0; n < kCalls; ++n)
            ASSERT_EQ(Send(n, CmDisconnect, ""), ksSuccess);
        ASSERT_TRUE(RunUntil([this] { return Count(kceChannelFree) == 2 * kCalls; }));
        EXPECT_EQ(hangups, std::vector<int>(kCalls, kNormalClearing));
        EXPECT_TRUE(AllFree());

        events.Clear();
        hangups.clear();
        std::vector<q931_call*> calls;
        for (uint32_t n = 0; n < kCalls; ++n) {
            q931_call* call = peer->Setup(Timeslot(n), "77" + std::to_string(n), "6543",
                                          PRI_NATIONAL_ISDN, PRES_ALLOWED_USER_NUMBER_NOT_SCREENED);
            ASSERT_NE(call, nullptr) << n;
            calls.push_back(call);
        }
        ASSERT_TRUE(RunUntil([this] { return Count(kceNewCall) == kCalls; }));
        for (const auto& e : events.Taken()) {
            if (e.code == kceNewCall) {
                const std::string head =
                    "dest_addr=\"77" + std::to_string(e.object) + "\" orig_addr=\"6543\" ";
                EXPECT_EQ(e.params.rfind(head, 0), 0u) << e.params;
            }
        }
        for (uint32_t n = 0; n < kCalls; ++n)
            ASSERT_EQ(Send(n, CmConnect, ""), ksSuccess);
        ASSERT_TRUE(RunUntil([this] { return answers == kCalls; }));
        for (q931_call* call : calls)
            pri_hangup(peer->Pri(), call, kNormalClearing);
        ASSERT_TRUE(RunUntil([this] { return Count(kceChannelFree) == kCalls; }));
        for (const auto& e : events.Taken()) {
            if (e.code == kceDisconnect) {
                EXPECT_EQ(e.addInfo, kNormalClearing);
            }
        }
        EXPECT_EQ(Count(kceDisconnect), kCalls);
        EXPECT_TRUE(AllFree()) << "no channel is left busy";
    }

    KFrameQueue toPeer;
    vx9test::KEventRecorder events;
    std::unique_ptr<KISDNLib> library;
    std::unique_ptr<KISDNManager> manager;
    std::unique_ptr<KLibpriPeer> peer;
    std::vector<KPriEvent> rings;
    std::map<int, size_t> peerEvents;  // libpri's events by type
    std::vector<int> hangups;
    size_t answers = 0;
};

}  // namespace isdntest

#endif  // VX9_HAVE_LIBPRI
