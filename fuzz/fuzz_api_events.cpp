// The API's events as libvx9client prepares them and hands them to the
// application's callbacks: KEvent of module 8, and the received SS7
// message (Ss7ReceivedMessage), as the server sends them.
//
// The input: [kind][code][code][group][id], then the payload: an event of
// code, or the received SS7 message when kind & 1.
//
// Invariants: the records read from the payload write bytes that read back
// the same; the application gets the parameters of an event in its code's
// form, as the API describes them: a block of the code's size for a code
// of binary parameters (which the application reads whole), else a text
// with its NUL within the size given; an SS7 message's bytes within its
// length. Anything else is a sanitizer report.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "ROzozi/KEnvelope.h"
#include "tests/support/KTestEnvironment.h"
#include "client/KEventDelivery.h"
#include "client/KGlobalData.h"
#include "vx9comm/KEvent.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/Ss7ReceivedMessage.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

volatile unsigned gSink;

unsigned Touch(const void* bytes, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<const uint8_t*>(bytes)[i];
    return sum;
}

// The application's callbacks, reading what they are given as the API says.
int EventHandler(int, VX9_EVENT* event) {
    const unsigned fixed = vx9comm::KEvent::GetFixedSize(unsigned(event->Code));
    if (fixed != 0) {
        Require(event->Params && event->ParamSize == int(fixed));
        gSink = Touch(event->Params, fixed);
    } else if (event->Params) {
        Require(event->ParamSize > 0);
        Require(std::memchr(event->Params, 0, size_t(event->ParamSize)) != nullptr);
        char value[32];
        gSink = unsigned(vx9GetEventParam(event, "cause", value, sizeof value));
    }
    return 0;
}

int Ss7Handler(unsigned char serviceIndicator, const unsigned char* message, unsigned int length) {
    Require(message || length == 0);
    gSink = serviceIndicator + Touch(message, length);
    return 0;
}

const auto kRecords = fuzz::Makers<vx9comm::KEvent, vx9comm::Ss7ReceivedMessage>();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        // The client's state without a connection to a server, on a
        // configuration of the defaults.
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nNetwork: {}\n---\nSystem: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
        vx9client::Globals = new vx9client::KGlobalData();
        vx9client::Globals->eventHandler = &EventHandler;
        vx9client::Globals->ss7Handler = &Ss7Handler;
        return true;
    }();
    (void)ready;
    fuzz::FuzzInput input(data, size);
    const bool ss7 = input.Byte() & 1;
    const uint16_t code = uint16_t(input.Byte() << 8 | input.Byte());
    const uint32_t group = input.Byte(), id = input.Byte();
    const std::vector<uint8_t> payload = input.Rest();

    const uint16_t event = ss7 ? uint16_t(vx9comm::kacSs7ReceivedMessage) : code;
    comm::KEnvelope envelope(vx9comm::kmEvents, event, ss7 ? 0 : group, ss7 ? 0 : id);
    if (!payload.empty()) envelope.payload.Assign(payload.data(), uint32_t(payload.size()));
    fuzz::RoundTrip(kRecords[ss7 ? 1 : 0], payload);
    try {
        vx9client::CommClientCallback(nullptr, envelope, 0);
    } catch (const std::exception&) {
        // The client's reader refuses a payload that does not hold the
        // record; its event thread catches and logs that.
    }
    return 0;
}
