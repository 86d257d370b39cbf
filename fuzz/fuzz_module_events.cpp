// The events of a module as its control session hands them to the device:
// every code of the session's handler table (link and line reports, HDLC
// data and chunks, DSP detections and event batches, GSM, SIM and R2
// events) on a module built offline from devices.yaml (E1 links, FXS
// lines), with no session bound, so that whatever the device would send
// back is dropped. The first byte picks the code, the next two the group and
// the id, the rest is the envelope's payload; an input may hold several
// events, each behind a length byte. A handler refuses bad input by
// throwing, which the session logs; anything else is a sanitizer report.

#include <exception>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KClientSession.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"

namespace {

struct Module {
    std::unique_ptr<KRivizDevice> device;
    Module() {
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
        modtest::WriteDevices(
            "- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}, {1: {Type: E1}}], "
            "ChannelGroups: [{\"60-67\": {Type: FXS, Profile: Lines}}]}");
        device = modtest::MakeModule(70000);
        device->Initialize();
    }
};

KRivizDevice& TheDevice() {
    static Module* module = new Module;
    return *module->device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KRivizDevice& device = TheDevice();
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
