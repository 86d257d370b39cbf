// libpri, another Q.931 implementation, as the network on the far end of
// one ISDN link (user side) of a board: the link's HDLC frames are carried
// to libpri's D channel and back, libpri runs in the test's thread, the
// stack library in its own. The application's commands go through the
// device's command rows, as the API hands them over.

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
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/ISDN/tests/KIsdnTestDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/tests/KLinkTestSupport.h"

namespace {

constexpr uint32_t kSerial = 7700;
constexpr uint32_t kE1Board = 4;  // a type with the E1 command rows
constexpr unsigned kCalls = 30;
constexpr int kNormalClearing = 16;
constexpr auto kPatience = std::chrono::seconds(30);

// Link 0's frames wait here for the test's thread, which hands them to
// libpri; the board confirms each one as its HDLC data-confirm event does.
class KLibpriCable : public e1test::KRecordingTransport {
public:
    void HdlcPhysicalDataRequest(KDevice* device, uint32_t link, const void* data,
                                 uint32_t length) override {
        if (link != 0)
            return;  // link 1 is not cabled
        const auto* bytes = static_cast<const uint8_t*>(data);
        {
            std::lock_guard<std::mutex> hold(mutex);
            frames.emplace_back(bytes, bytes + length);
        }
        arrived.notify_one();
        uint8_t confirm[] = {229, 2, static_cast<uint8_t>(link), 0};
        KHDLCManager::Instance().DataConf(device, confirm);
    }
    // The next frame for libpri, waiting a little for one.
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

class KIsdnLibpriTest : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        ProtocolDefsManager = new KProtocolDefsManager();
        vx9test::WriteConfig("system.yaml", "System:\n  CRC4: '*.*'\n---\nFeatures:\n  {}\n");
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        device = std::make_unique<isdntest::KTwoLinkDevice>(cable, kSerial, events.Delivery(),
                                                            kE1Board);
        device->AddGroup(ksigISDNUser, kCalls);
        device->AddGroup(ksigISDNNetwork, kCalls);
        KChannelBinding::BindCommands(*device);
        KISDNChannel::InstallCommands(*device);
        profile = vx9test::ReadProfile(
            "{Type: ISDN, RestartProcedureOnLinkEstablish: none, AlwaysSendChannelId: true}");
        library = std::make_unique<KISDNLib>(PRISTK_LIBRARY);
        manager = std::make_unique<KISDNManager>(KIsdnStackApi::From(*library),
                                                 [this](uint32_t) -> KDevice* { return device.get(); });
        peer = std::make_unique<isdntest::KLibpriPeer>(PRI_NETWORK, [this](const auto& frame) {
            KHDLCManager::Instance().HdlcPartialData(device.get(), 0, 3, frame.data(),
                                                     static_cast<uint32_t>(frame.size()));
        });
        peer->onEvent = [this](const isdntest::KPriEvent& e) { OnPeerEvent(e); };
        KIsdnLink record;
        record.device = kSerial;
        record.link = 0;
        record.signaling = ksigISDNUser;
        record.profile = &profile;
        ASSERT_EQ(manager->ConfigureLink(record), 0);
    }
    void TearDown() override {
        manager.reset();
        device.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        KMonitorFixture::TearDown();
        if (HasFailure())
            std::cerr << "libpri said:\n" << isdntest::KLibpriPeer::Diagnostics();
    }

    // libpri as a far end that answers what rings it and completes every
    // clearing; it keeps what it saw.
    void OnPeerEvent(const isdntest::KPriEvent& e) {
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
            case PRI_EVENT_HANGUP_ACK:
                ++hangupAcks;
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
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            while (cable.Next(frame))
                peer->Receive(frame);
            peer->RunTimers();
        }
        return true;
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
        return device->SendCommand(&command);
    }
    bool AllFree() {
        for (uint32_t n = 0; n < kCalls; ++n)
            if (Channel(n).GetCurrentCallStatus() != kcsFree || Channel(n).GetCallId() != -1)
                return false;
        return true;
    }
    KISDNChannel& Channel(uint32_t n) { return device->Ref(n).Get<KISDNChannel>(); }
    // The channel's B-channel number on the span.
    int Timeslot(uint32_t n) { return manager->TimeslotOf(0, n); }

    KLibpriCable cable;
    vx9test::KEventRecorder events;
    std::unique_ptr<isdntest::KTwoLinkDevice> device;
    KChannelGroupProfile profile;
    std::unique_ptr<KISDNLib> library;
    std::unique_ptr<KISDNManager> manager;
    std::unique_ptr<isdntest::KLibpriPeer> peer;
    std::vector<isdntest::KPriEvent> rings;
    std::vector<int> hangups;
    size_t answers = 0;
    size_t hangupAcks = 0;
};

constexpr int CmConnect = 6;
constexpr int CmDisconnect = 5;
constexpr int CmMakeCall = 13;

TEST_F(KIsdnLibpriTest, ThirtyCallsEachWayAreAnsweredAndClearedWithCause16) {
    ASSERT_TRUE(RunUntil([this] { return Count(kceChannelFree) == kCalls; }))
        << "the data link with libpri came up";

    // Our application calls libpri on every channel.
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

    // libpri calls our application on every channel.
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

}  // namespace

#endif  // VX9_HAVE_LIBPRI
