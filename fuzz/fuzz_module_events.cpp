// The events of a module as its control session hands them to the device:
// every code of the session's handler table (link and line reports, HDLC
// data and chunks, DSP detections and event batches, GSM, SIM and R2
// events) on a module built offline from devices.yaml (E1 links, FXS
// lines), with no session bound, so that whatever the device would send
// back is dropped. The first byte picks the code, the next two the group and
// the id, the rest is the envelope's payload; an input may hold several
// events, each behind a length byte (see FuzzModule.h for the module). A handler refuses bad input by
// throwing, which the session logs; anything else is a sanitizer report.

#include <exception>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "FuzzModule.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/RIViZ/KClientSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KRivizDevice& device = fuzz::KFuzzModule::Device();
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
    // The events queued for the application are taken, as the API does.
    device.FlushSaveEvents([](int, VX9_EVENT*) {});
    return 0;
}
