// The host's R2 command payloads to the board's R2 engine (calls, line
// conditions, locks, logs, link profiles, end of number), interleaved with
// the far end's line signalling and MFC signals, link changes and time, on
// the program's virtual clock. The engine's channels act on a recording
// port.
//
// The input is a series of steps, each [op][group][id][n][n payload bytes]:
//   op % 24 < 20   the host's command of code 70 + op for channel (group, id),
//                  the n bytes its envelope's payload as they came in
//   20             the far end's ABCD bits n on link group % 3, position id % 31
//   21             an MFC signal n detected on channel group
//   22             the clock moves on n % 16 passes of the timer
//   23             link group % 3 up, down or enabled (id % 3)
//
// Invariant: whatever the host sent, the channels act only on links and
// channels of the engine. A handler may raise, as the module client's
// dispatch catches and logs it; nothing else may escape.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/R2/KR2Port.h"
#include "board/Core/R2Manager.h"
#include "board/Core/SystemInfo.h"
#include "tests/support/KTestClock.h"

namespace {

constexpr uint32_t kLinks = 2;
constexpr uint32_t kChannels = kLinks * R2Manager::ChannelsPerLink;
constexpr uint32_t kMaxPasses = 200;

// Counts the channels' actions and fails on one outside the engine.
class KCheckingPort : public KR2Port {
public:
    void SendEvent(const comm::KEnvelope&) override { ++events; }
    void SetCasBits(uint32_t link, uint32_t position, uint8_t) override { Where(link, position); }
    void SwitchAudio(uint32_t link, uint32_t position, bool) override { Where(link, position); }
    void SetMfcDetection(uint32_t channel, MfcDetection) override { Channel(channel); }
    void SetInputVolume(uint32_t channel, int32_t) override { Channel(channel); }
    void ClearTone(uint32_t channel) override { Channel(channel); }
    void SendMfc(uint32_t channel, bool, uint32_t) override { Channel(channel); }
    void StartCadence(uint32_t channel, const KRiviz::KGenerateCadenceMsg&) override { Channel(channel); }
    void StopCadence(uint32_t channel) override { Channel(channel); }

    std::atomic<uint64_t> events{0};

private:
    static void Where(uint32_t link, uint32_t position) {
        if (link >= kLinks || position >= R2Manager::ChannelsPerLink) abort();
    }
    static void Channel(uint32_t channel) {
        if (channel >= kChannels) abort();
    }
};

using Handler = void (*)(KRiviz::KRivizClient*, comm::KEnvelope&);
const Handler kCommands[] = {
    &R2Manager::MakeCall,           &R2Manager::Ringback,
    &R2Manager::Connect,            &R2Manager::Disconnect,
    &R2Manager::PreConnect,         &R2Manager::ChangeLineCondition,
    &R2Manager::Lock,               &R2Manager::Unlock,
    &R2Manager::SendFail,           &R2Manager::RemoveFail,
    &R2Manager::EnableSigLogChannel, &R2Manager::DisableSigLogChannel,
    &R2Manager::EnableSigLogRange,  &R2Manager::DisableSigLogRange,
    &R2Manager::EnableDbgLogChannel, &R2Manager::DisableDbgLogChannel,
    &R2Manager::EnableDbgLogRange,  &R2Manager::DisableDbgLogRange,
    &R2Manager::SetLinkProfile,     &R2Manager::SendEndOfNumber,
};
static_assert(sizeof kCommands / sizeof kCommands[0] == 20);

void Elapse(uint32_t passes) {
    for (uint32_t i = 0; i < passes; ++i) {
        const uint64_t pass = TimerManager::CompletedPasses();
        rozozi::test::ProgramClock().Advance(TimerManager::PassPeriodMs);
        if (!TimerManager::WaitForPassAfter(pass, 10000)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KCheckingPort port;
    static const bool ready = [] {
        rozozi::test::ProgramClock();
        TimerManager::instance();
        SystemInfo::Ref().LinkCount = kLinks;
        KR2Port::Install(&port);
        return true;
    }();
    (void)ready;
    fuzz::FuzzInput input(data, size);
    R2Manager* manager = new R2Manager(kChannels);
    MessageHandler::R2M = manager;
    uint32_t passes = 0;
    while (input.Left() > 0) {
        const uint8_t op = input.Byte() % 24;
        const uint8_t group = input.Byte(), id = input.Byte(), n = input.Byte();
        if (op < 20) {
            comm::KEnvelope envelope(KRiviz::ControlModule, uint16_t(KRiviz::Cmd::R2_MAKE_CALL + op), group, id);
            const std::vector<uint8_t> payload = input.Bytes(n);
            if (!payload.empty()) envelope.payload.Assign(payload.data(), uint32_t(payload.size()));
            // The module client's dispatch logs and drops a command whose
            // handler raised.
            try {
                kCommands[op](nullptr, envelope);
            } catch (const std::exception&) {
            }
        } else if (op == 20) {
            manager->CasLineStateChanged(group % 3, id % 31, uint8_t(n & 0x0F));
        } else if (op == 21) {
            manager->MfcDetected(group, n);
        } else if (op == 22) {
            const uint32_t step = std::min<uint32_t>(n % 16, kMaxPasses - passes);
            Elapse(step);
            passes += step;
        } else if (id % 3 == 0) {
            manager->LinkUp(group % 3);
        } else if (id % 3 == 1) {
            manager->LinkDown(group % 3);
        } else {
            manager->EnableLink(group % 3);
        }
    }
    MessageHandler::R2M = nullptr;
    delete manager;
    return 0;
}
