// The host's commands to the board application other than the R2 engine's,
// through the module's handler table as the module client dispatches them:
// the DSP's (tones, cadences, DTMF, MFC, volumes, frequencies, profiles,
// detection profiles and custom tones, FSK), the echo canceller's, the
// links' and link pairs' (configuration, start and stop, CAS bits, line
// sync, CRC, error counters, audio paths, by-pass relays, HDLC frames), the
// modems' and the FXS and FXO lines'. The board has two links, eight FXS
// lines and a modem as its description says; the engines behind the
// handlers are not started, so each handler checks its object, reads its
// payload and hands it to an engine that has nothing to drive (the DSP's
// words are queued for a DSP that does not run and dropped after each
// input). The timer service runs on the program's virtual clock: after an
// input the cadences are cleared and time jumps ahead until every DTMF
// string has played to its end.
//
// The input is a series of commands, each [code][group][id][n][n bytes]:
// the command of code % 93 (the R2 engine's, the modems' baud rate and the
// audio path aside), for object (group, id),
// its envelope's payload the n bytes as they came in.
//
// Invariant: a handler may raise (the module client's dispatch catches and
// logs it); nothing else may escape. Anything else is a sanitizer report.

#include <cstdlib>
#include <exception>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/SystemInfo.h"
#include "tests/support/KTestClock.h"

namespace {

using KRiviz::KRivizClient;

// The DSP's queue emptied, as the running DSP would read it.
void EmptyDspCore() {
    using namespace DspCore;
    Buffer.end = Buffer.begin;
    Buffer.cursor = Buffer.frame;
    EvtTransferBuf[0] = 0;
    EventList.clear();
    while (EventListSemaphore.Wait(0)) {
    }
}

void NoFinish(uint32_t) {}

// The timer passes that play the DTMF strings of an input to their ends;
// every step of a string is due within 2^33 ms.
void PlayOut(size_t baseline) {
    for (unsigned pass = 0; TimerManager::ArmedTimers() > baseline; ++pass) {
        if (pass > 300) abort();
        const uint64_t before = TimerManager::CompletedPasses();
        rozozi::test::ProgramClock().Advance(uint64_t(1) << 33);
        if (!TimerManager::WaitForPassAfter(before, 10000)) abort();
    }
}

const std::vector<KRivizClient::Handler>& Table() {
    static const std::vector<KRivizClient::Handler> table = KRivizClient::ModuleHandlerTable();
    return table;
}

// The R2 engine's commands have a target of their own; the modem's baud
// rate goes straight to the FPGA's registers and an audio path to the
// board's TDM switch, which this board lacks (their absence is a fatal
// error that waits for a reboot).
bool Skipped(uint16_t code) {
    return (code >= KRiviz::Cmd::R2_MAKE_CALL && code <= KRiviz::Cmd::R2_SEND_END_OF_NUMBER) ||
           code == KRiviz::Cmd::GSM_ADJUST_BAUD_RATE || code == KRiviz::Cmd::SET_AUDIO_PATH ||
           code == KRiviz::Cmd::TERMINATE ||
           code == KRiviz::Cmd::DIRECT_COMMAND;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static size_t baseline = 0;
    static const bool ready = [] {
        rozozi::test::ProgramClock();
        TimerManager::instance();
        // A fatal error of a missing device raises rather than reboots.
        HardwareInit::NeverReboot = true;
        SystemInfo::Ref().LinkCount = 2;
        SystemInfo::Ref().FxsCount = 8;
        LinkHandler::LinkCount = CASHandler::LinkCount = HdlcHandler::HdlcCount = 2;
        FxsHandler::FxsCount = 8;
        FxoHandler::FxoCount = 0;
        GsmHandler::ModemCount = 1;
        CASHandler::TimeSlotsPerLinkList = new std::vector<uint32_t>(2, 30);
        CASHandler::TriggerVector = new std::vector<std::array<uint8_t, 30>>(2);
        DspHandler::DtmfFinished = &NoFinish;
        baseline = TimerManager::ArmedTimers();
        return true;
    }();
    (void)ready;
    fuzz::FuzzInput input(data, size);
    while (input.Left() > 0) {
        const uint16_t code = uint16_t(input.Byte() % KRivizClient::HandlerCount);
        const uint8_t group = input.Byte(), id = input.Byte();
        const std::vector<uint8_t> payload = input.Bytes(input.Byte());
        const KRivizClient::Handler handler = Table()[code];
        if (!handler || Skipped(code)) continue;
        comm::KEnvelope envelope(KRiviz::ControlModule, code, group, id);
        if (!payload.empty()) envelope.payload.Assign(payload.data(), uint32_t(payload.size()));
        try {
            handler(nullptr, envelope);
        } catch (const std::exception&) {
        }
    }
    // A cadence or DTMF string started leaves no timer to the next input.
    for (uint32_t c = 0; c < DspHandler::ChannelCount; ++c)
        if (DspHandler::PlayingCadence[c]) DspHandler::StopCadence(c);
    PlayOut(baseline);
    EmptyDspCore();
    DspCommandSet::Ref().ClearChannelProfiles();
    return 0;
}
