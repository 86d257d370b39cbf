// The API's requests as vx9server's message handler takes them from a
// client: KCommandParams of a command, of a raw command or an SS7 message,
// and the other functions' records, on a stand-in of the main library that
// reads the parameters as the library does (a command's fixed size, a
// text with its NUL).
//
// The input: [kind][code][code][group][id], then the payload: a request of
// code (kind & 1 ? a function code 0xF001 + code % 13 : code).
//
// Invariants: the handler answers every request once; the parameters read
// from the payload write bytes that read back the same. Anything else is a
// sanitizer report.

#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KEnvelope.h"
#include "server/api/KMsgHandler.h"
#include "server/tests/scripted/KScriptedApi.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KProtocol.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// The server's end of a client's connection: answers are counted, nothing
// is received.
class KCountingTransport : public rozozi::KIpcChannel {
public:
    bool Send(const rozozi::KSerializable&) override {
        ++sent;
        return true;
    }
    bool Receive(rozozi::KSerializable&) override { return false; }
    unsigned sent = 0;
};

struct KServerEnd {
    KServerEnd() {
        vx9server::test::KScriptedApi::Get().Reset();
        auto counting = std::make_unique<KCountingTransport>();
        transport = counting.get();
        channel.SetConnection(std::move(counting));
    }
    vx9server::api::KMsgHandler handler;
    comm::KCommChannel channel{handler.GetLogger()};
    KCountingTransport* transport = nullptr;
};

const auto kParams = fuzz::Makers<vx9comm::KCommandParams>()[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KServerEnd* end = new KServerEnd;
    fuzz::FuzzInput input(data, size);
    const uint8_t kind = input.Byte();
    const uint16_t code = uint16_t(input.Byte() << 8 | input.Byte());
    const uint32_t group = input.Byte(), id = input.Byte();
    const std::vector<uint8_t> payload = input.Rest();

    const uint16_t request = (kind & 1) ? uint16_t(vx9comm::kacDeviceStatus + code % 13) : code;
    comm::KEnvelope envelope(vx9comm::kmApi, request, group, id);
    // A client's request waits for its answer.
    envelope.sync = true;
    envelope.packetId = 1;
    if (!payload.empty()) envelope.payload.Assign(payload.data(), uint32_t(payload.size()));
    fuzz::RoundTrip(kParams, payload);
    auto& api = vx9server::test::KScriptedApi::Get();
    {
        std::lock_guard<std::mutex> hold(api.mutex);
        api.commands.clear();
        api.rawCommands.clear();
        api.ss7Messages.clear();
    }
    const unsigned before = end->transport->sent;
    end->handler.HandleApiMessages(envelope, end->channel);
    Require(end->transport->sent == before + 1);
    return 0;
}
