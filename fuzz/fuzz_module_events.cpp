// The events of a module as its control session hands them to the device:
// every code of the session's handler table (link and line reports, HDLC
// data and chunks, DSP detections and event batches, GSM, SIM and R2
// events) on a module built offline from devices.yaml (E1 links, FXS
// lines), with no session bound, so that whatever the device would send
// back is dropped. The first byte picks the code, the next two the group and
// the id, the rest is the envelope's payload; an input may hold several
// events, each behind a length byte (see FuzzModule.h for the module). A handler refuses bad input by
// throwing, which the session logs; anything else is a sanitizer report.
//
// Each input ends with all it made freed, so that libFuzzer's leak check
// after an input stays on (it turns itself off for a target whose inputs
// keep allocating more than they free, as this one did). The device's queue was not the cause: its flush delivers every
// event, here to a counting delivery, and frees each after it. Two things
// outlived an input. A clock-mode event arms the device's clock notice for
// 5 s with its envelope, which only the timer frees: the process runs on a
// virtual clock, and an input that left such a timer armed moves the clock
// past it and waits for the timer pass. And the channels' log lines wait in
// the log writers until their own flush: the writers are flushed at the end.
// The log manager's reload link goes to a log server that never speaks
// (FuzzQuietLogServer.h), so that its thread stops trying to connect while
// inputs run. And what the events send the media server without waiting for
// an answer the stand-in's thread took and traced while the next input ran:
// each input now waits for that thread to be done (KFuzzModule::Settle)
// before the writers are flushed.

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "FuzzModule.h"
#include "FuzzQuietLogServer.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/TimerManager.h"
#include "tests/support/KTestClock.h"
#include "VX9/RIViZ/KClientSession.h"

namespace {

// The device's delayed clock notice, and a timer pass beyond it.
constexpr uint32_t kClockNoticeMs = 5000 + TimerManager::PassPeriodMs;

// The timers armed once the module is up (the library's own).
size_t baseTimers = 0;
uint64_t delivered = 0;

KRivizDevice& Module() {
    static KRivizDevice& device = [] () -> KRivizDevice& {
        fuzz::KQuietLogServerLink::Install();
        rozozi::test::ProgramClock();
        KRivizDevice& made = fuzz::KFuzzModule::Device();
        baseTimers = TimerManager::ArmedTimers();
        return made;
    }();
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KRivizDevice& device = Module();
    fuzz::FuzzInput input(data, size);
    const auto& handlers = KClientSession::Handlers();
    for (int event = 0; event < 8 && input.Left() > 0; ++event) {
        const uint16_t code = static_cast<uint16_t>(input.Byte() % handlers.size());
        const uint32_t group = input.Byte() % 4;
        const uint32_t id = input.Byte();
        const std::vector<uint8_t> payload = input.Bytes(input.Byte());
        const KClientSession::Handler handler = handlers[code];
        if (!handler)
            continue;
        comm::KEnvelope envelope(KRiviz::ControlModule, code, group, id);
        envelope.payload.Assign(payload.data(), static_cast<uint32_t>(payload.size()));
        try {
            handler(device, envelope);
        } catch (const std::exception&) {
            // The session logs it and goes on with the next event.
        }
    }
    if (TimerManager::ArmedTimers() > baseTimers) {
        const uint64_t pass = TimerManager::CompletedPasses();
        rozozi::test::ProgramClock().Advance(kClockNoticeMs);
        if (!TimerManager::WaitForPassAfter(pass, 10000))
            abort();
    }
    fuzz::KFuzzModule::Settle();
    // The events queued for the application are taken, as the API does,
    // and freed one by one as they are delivered.
    device.FlushSaveEvents([](int, VX9_EVENT*) { ++delivered; });
    if (KLogManager* logs = KLogManager::Instance())
        logs->FlushWriters();
    return 0;
}
