// The board R2 engine's reports as the host receives them: the module's
// client connected to a scripted host, the engine on the board's own port.
// The CAS bits, link changes and MFC signals of a board R2 link take the
// engine's road, those of any other link the host's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Core/EventSenders.h"
#include "board/Core/R2/tests/KR2TestSupport.h"
#include "tests/support/KScriptedCommServer.h"
#include "board/Core/tests/KHostAddressSupport.h"

namespace board::test {
namespace {

using namespace KRiviz;
using namespace std::chrono_literals;

// The framer and the DSP recorded, the events sent through the client.
class KPortToClient : public KRecordingR2Port {
public:
    void SendEvent(const comm::KEnvelope& envelope) override { KR2Port::SendEvent(envelope); }
};

class R2EventSendersTest : public KR2Test {
protected:
    R2EventSendersTest() : host(comm::KHelloMsg(comm::KHelloMsg::VX9, 3, 4, 7)) {
        KR2Port::Install(&toClient);
        recorder = &toClient;
        HardwareInit::NeverReboot = true;
        KRivizClient::CommunicationReady = false;
        // The keep-alive would probe on every jump of the virtual clock.
        KRivizClient::Times.keepAliveIdleMs = 1u << 30;
        KRivizClient::Times.keepAliveCheckMs = 1u << 30;
        SystemInfo::Ref().Loaded = true;
        PointClientAt(host.Up());
        KRivizClient::Instance();
        EXPECT_TRUE(host.WaitForEnvelope(ControlModule, Evt::DEVICE_DESCR, 10s));
    }
    ~R2EventSendersTest() override {
        std::atomic<bool> done{false};
        std::thread stop([&] {
            KBoardComponents real;
            real.DisconnectClient();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            TestClock().Advance(10);
            std::this_thread::sleep_for(1ms);
        }
        stop.join();
        KRivizClient::Times = comm::KCommClientTimes();
    }

    // The host's events of the codes, as "code group/id", once at least n
    // of them came in (at most 10 s of real time).
    Strings HostEvents(std::initializer_list<uint16_t> codes, size_t n) {
        Strings texts;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            texts.clear();
            for (const comm::KEnvelope& e : host.Received())
                if (e.module == ControlModule &&
                    std::find(codes.begin(), codes.end(), e.code) != codes.end())
                    texts.push_back(std::to_string(e.code) + " " + std::to_string(e.group) + "/" +
                                    std::to_string(e.id));
            if (texts.size() >= n || std::chrono::steady_clock::now() > deadline)
                return texts;
            host.WaitForReceived(host.Received().size() + 1, 50ms);
        }
    }

    KPortToClient toClient;
    rozozi::test::KScriptedCommServer host;
};

TEST_F(R2EventSendersTest, ABoardR2LinksChangesReachTheEngineAndOnlyItsEventsReachTheHost) {
    manager->EnableLink(0);
    const std::initializer_list<uint16_t> codes = {Evt::CAS_STATE, Evt::R2_RELEASE,
                                                   Evt::R2_SEIZURE_START, Evt::R2_CHANNEL_FAIL,
                                                   Evt::LINK_DEACTIVATED};
    // Link 1 runs no board R2: its bits go to the host as they are.
    OnCasLineState(1, 4, Idle);
    OnCasLineState(0, 2, Idle);
    OnCasLineState(0, 2, Seize);
    // An MFC signal of link 1 gives no event at all.
    OnDspMfcDetected(34, 0x2201);
    OnLinkDown(0);
    const Strings expected = {
        std::to_string(Evt::CAS_STATE) + " 1/4",
        std::to_string(Evt::R2_RELEASE) + " 0/2",
        std::to_string(Evt::R2_SEIZURE_START) + " 0/2",
        std::to_string(Evt::LINK_DEACTIVATED) + " 0/0",
        // The link's going down fails the channel in a call; the others had
        // failed since the reset and only send the failure bits again.
        std::to_string(Evt::R2_CHANNEL_FAIL) + " 0/2",
    };
    EXPECT_EQ(HostEvents(codes, expected.size()), expected);
    Elapse(300);
    Strings failureBits = Actions("cas");
    std::erase_if(failureBits,
                  [](const std::string& a) { return a.find(" 1101") == std::string::npos; });
    EXPECT_EQ(failureBits.size(), 30u);
    EXPECT_EQ(Channel(2).State(), R2Channel::Failed);
    EXPECT_EQ(Channel(34).State(), R2Channel::Failed) << "never reached";
}

}  // namespace
}  // namespace board::test
