// The media server's events for the channels of a device (module 2, group
// the device's serial, id the channel): the end of a stream, a detected
// digit or TDD character, a tone detection, a fax event and a sent TDD
// message, as the media-server connection routes them to a module built
// offline (FuzzModule.h). The first byte picks the code and whether the
// module and group are the right ones, the next the channel, then a length
// byte and the payload; an input may hold several events.
// Invariants: the payload of a code with a record is read into it within
// its bytes and, once read, written and read again to the same bytes; the
// device takes any event without a sanitizer report (what it cannot use it
// logs on the connection's log).

#include <exception>
#include <vector>

#include "FuzzInput.h"
#include "FuzzModule.h"
#include "FuzzRoundTrip.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Media/KHmpDeviceMessages.h"

namespace {

const uint16_t kCodes[] = {hmp::kdeEndOfStream, hmp::kdeCharDetected, hmp::kdeFreqDetected,
                           hmp::kdeFaxEvent,    hmp::kdeTddMsgSent,   4};

fuzz::KRecordMaker RecordOf(uint16_t code) {
    switch (code) {
        case hmp::kdeCharDetected:
            return fuzz::Makers<hmp::KCharDetectedData>()[0];
        case hmp::kdeFreqDetected:
            return fuzz::Makers<hmp::KFreqDetectedMsg>()[0];
        case hmp::kdeFaxEvent:
            return fuzz::Makers<hmp::KFaxEventMsg>()[0];
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KRivizDevice& device = fuzz::KFuzzModule::Device();
    fuzz::FuzzInput input(data, size);
    for (int event = 0; event < 8 && input.Left() > 0; ++event) {
        const uint8_t pick = input.Byte();
        const uint16_t code = kCodes[(pick & 0x3F) % (sizeof kCodes / sizeof kCodes[0])];
        const uint8_t module = pick & 0x40 ? 4 : ZAruConnection::DeviceModule;
        const uint32_t group = pick & 0x80 ? fuzz::KFuzzModule::Serial + 1 : fuzz::KFuzzModule::Serial;
        const uint32_t channel = input.Byte();
        const std::vector<uint8_t> payload = input.Bytes(input.Byte());
        if (const fuzz::KRecordMaker make = RecordOf(code))
            fuzz::RoundTrip(make, payload);
        comm::KEnvelope envelope(module, code, group, channel);
        envelope.payload.Assign(payload.data(), static_cast<uint32_t>(payload.size()));
        try {
            device.OnHmpEvent(envelope);
        } catch (const std::out_of_range&) {
            // A channel past the device's map, for the connection to log.
        }
    }
    device.FlushSaveEvents([](int, VX9_EVENT*) {});
    // What the device sent the media server one way is handled before the
    // next input, so that no input's work runs on into the next one.
    fuzz::KFuzzModule::Settle();
    return 0;
}
