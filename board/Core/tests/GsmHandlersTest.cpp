// The host's modem commands and the modems' output across the control
// protocol: a scripted host on loopback talks to the module's client, whose
// handlers drive the real modem manager on the board simulator.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/tests/KModemTestSupport.h"
#include "tests/support/KScriptedCommServer.h"
#include "board/Core/tests/KHostAddressSupport.h"

namespace board::test {
namespace {

using namespace std::chrono_literals;
using KRiviz::KRivizClient;
namespace Cmd = KRiviz::Cmd;
namespace Evt = KRiviz::Evt;

class GsmHandlersTest : public KModemTest {
protected:
    GsmHandlersTest() : host(comm::KHelloMsg(comm::KHelloMsg::VX9, 3, 4, 7)) {
        HardwareInit::NeverReboot = true;
        KRivizClient::CommunicationReady = false;
        // The keep-alive would probe on every jump of the virtual clock.
        KRivizClient::Times.keepAliveIdleMs = 1u << 30;
        KRivizClient::Times.keepAliveCheckMs = 1u << 30;
        SystemInfo::Ref().Loaded = true;
        SystemInfo::Ref().MacBoardNumber = 1234;
        // The host's events: only the manager's own senders here.
        ModemManager::InstallEvents(nullptr);
    }
    ~GsmHandlersTest() override {
        if (ModemManager::ModemThread != 0) {
            std::atomic<bool> stopped{false};
            std::thread stop([&] {
                ModemManager::Stop();
                stopped = true;
            });
            PumpClockUntil([&] { return stopped.load(); });
            stop.join();
        }
        std::atomic<bool> done{false};
        std::thread disconnect([&] {
            KBoardComponents real;
            real.DisconnectClient();
            done = true;
        });
        PumpClockUntil([&] { return done.load(); });
        disconnect.join();
        KRivizClient::Times = comm::KCommClientTimes();
        GsmHandler::ModemCount = 0;
    }

    // Time moves on in small steps (the dispatcher's polls, the client's
    // waits) until the condition holds; false when it does not within 10 s.
    static bool PumpClockUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            TestClock().Advance(10);
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    }
    void Connect() {
        PointClientAt(host.Up());
        ASSERT_TRUE(KRivizClient::Instance());
        ASSERT_TRUE(host.WaitForEnvelope(KRiviz::ControlModule, Evt::DEVICE_DESCR, 10s));
    }
    std::vector<comm::KEnvelope> AtEvents() {
        std::vector<comm::KEnvelope> events;
        for (const comm::KEnvelope& e : host.Received())
            if (e.module == KRiviz::ControlModule && e.code == Evt::GSM_AT_EVENT)
                events.push_back(e);
        return events;
    }
    void Command(uint16_t code, uint32_t id, const rozozi::KSerializable& body) {
        host.Push(comm::KEnvelope(KRiviz::ControlModule, code, 0, id, body));
    }
    size_t Sent(int unit) {
        std::lock_guard<std::mutex> hold(gsm.lock);
        return gsm.units[unit].uartSent.size();
    }

    rozozi::test::KScriptedCommServer host;
};

TEST_F(GsmHandlersTest, HostCommandsReachTheModemsAndTheirOutputReachesTheHost) {
    Describe(2, 1, 3);
    modems.Fit(2, Board::Gsm16, obxsim::KObxModems::G24);
    GsmHandler::ModemCount = 3;
    Connect();
    ASSERT_NE(ModemManager::Start(3), nullptr);

    // A command of 1000 bytes, byte for byte; one for a modem the board
    // does not have goes nowhere.
    Bytes command(1000);
    for (size_t i = 0; i < command.size(); ++i)
        command[i] = uint8_t(i * 7 + 3);
    rozozi::KBufferHolder foreign, holder;
    foreign.Assign("AT\r", 3);
    holder.Assign(command.data(), uint32_t(command.size()));
    Command(Cmd::GSM_AT_COMMAND, 3, foreign);
    Command(Cmd::GSM_AT_COMMAND, 2, holder);
    ASSERT_TRUE(PumpClockUntil([&] { return Sent(2) == command.size(); }));
    {
        std::lock_guard<std::mutex> hold(gsm.lock);
        EXPECT_EQ(gsm.units[2].uartSent, command);
        EXPECT_TRUE(gsm.units[3].uartSent.empty());
    }

    // The host switches the modem on; its answer goes back unparsed.
    ModemControl(2, ModemDevice::PowerOn);
    Command(Cmd::GSM_ENABLE, 2, rozozi::KEmptyData());
    ASSERT_TRUE(PumpClockUntil([&] { return modems.Up(2); }));
    ASSERT_TRUE(modems.Print(2, "OK\r\n"));
    ASSERT_TRUE(PumpClockUntil([&] { return !AtEvents().empty(); }));
    const comm::KEnvelope event = AtEvents().front();
    EXPECT_EQ(event.group, 0u);
    EXPECT_EQ(event.id, 2u);
    const uint8_t* payload = event.payload.GetData();
    EXPECT_EQ(Bytes(payload, payload + event.payload.GetSize()),
              (Bytes{0x04, 0x00, 0x00, 0x00, 0x4F, 0x4B, 0x0D, 0x0A}));

    // The rate and the LED of the modem.
    Command(Cmd::GSM_ADJUST_BAUD_RATE, 1, rozozi::KEmptyData());
    Command(Cmd::GSM_DISABLE, 2, rozozi::KEmptyData());
    ASSERT_TRUE(PumpClockUntil([&] { return !modems.Up(2); }));
    std::lock_guard<std::mutex> hold(gsm.lock);
    EXPECT_EQ(gsm.units[1].registers[0x08], 0xBF);
}

}  // namespace
}  // namespace board::test
