// links: pristkcore pri
// One received or sent frame of a call, per second: a SETUP and a CONNECT
// in an I frame, decoded by our stack (the LAPD decoding of a board's frame,
// then the Q.931 header checks and the element decoders that the call
// procedures run for that message) and encoded by it (the message built
// element by element in its buffer, and the I-frame header), against libpri
// reading the same frames as a network side, in the same process, over the
// frame input the interop tests use (its LAPD and Q.931 receive paths, which
// also decode every element).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/Lapd/LapdMgr.h"
#include "KIsdn/interop/tests/KLibpriPeer.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using Frame = std::vector<uint8_t>;
constexpr int kNai = 0;  // a network side, receiving from the user
constexpr uint16_t kCallRef = 0x0002;
constexpr uint8_t kChannel = 1;

// The frames as our user side sends them (built by our encoder).
Q931TxMsg SetupMessage(uint16_t callRef) {
    Q931TxMsg message(kNai, callRef, Q931MsgType::Setup, 1, Q931TxMsg::Context{});
    message.PutSendingComplete();
    message.PutBearerCapability(0);
    Q931ChannelId channel;
    channel.channel = kChannel;
    channel.exclusive = 1;
    message.PutChannelId(channel);
    Q931CallingPartyNumber calling;
    strcpy(calling.digits, "771122");
    calling.typeAndPlan = 0x41;
    calling.presentation = 1;
    calling.screening = 3;
    message.PutCallingNumber(calling);
    Q931CalledPartyNumber called;
    strcpy(called.digits, "3344");
    called.typeAndPlan = 0x21;
    message.PutCalledNumber(called);
    return message;
}
Q931TxMsg ConnectMessage(uint16_t callRef) {
    return Q931TxMsg(kNai, callRef, Q931MsgType::Connect, 1, Q931TxMsg::Context{});
}
enum Kind { kSetup, kConnect };
Q931TxMsg MessageOf(Kind kind, uint16_t callRef) {
    return kind == kSetup ? SetupMessage(callRef) : ConnectMessage(callRef);
}

// A user-side command I frame: address, N(S), N(R), the message.
void PutIHeader(uint8_t* header, uint32_t ns, uint32_t nr) {
    header[0] = 0x00;
    header[1] = 0x01;
    header[2] = static_cast<uint8_t>(ns << 1);
    header[3] = static_cast<uint8_t>(nr << 1);
}
Frame IFrameOf(Kind kind, uint16_t callRef) {
    Q931TxMsg message = MessageOf(kind, callRef);
    Frame frame(4 + message.Length());
    PutIHeader(frame.data(), 0, 0);
    std::copy(message.Data(), message.Data() + message.Length(), frame.begin() + 4);
    return frame;
}

// Our stack linked in, with the network interface configured: what its
// decoders and encoder need, without its thread.
bool OurStackReady() {
    static const bool ready = [] {
        VX9Interface none{};
        if (kIsdnRegisterInterfaceCallbacks(&none) != 0 || kIsdnInit() != 1)
            return false;
        ISDNInterfaceConfig config;
        kIsdnSetConfig(kNai, &config);
        return kIsdnLinkConfigure(kNai, 0, 0, ivNetwork) == 1;
    }();
    return ready;
}

// The element decoders that the call procedures run on the message.
int DecodeSetup(const uint8_t* data, uint32_t length) {
    Q931Presence flag = 0;
    uint8_t byte = 0;
    Q931ChannelId channel;
    Q931Facility facility;
    Q931ProgInd progress;
    Q931Display display;
    Q931CallingPartyNumber calling;
    Q931CallingPartySubaddress subaddress;
    Q931CalledPartyNumber called;
    Q931UserUser userUser;
    int found = Q931RxMsg_get(data, length, kQ931SendingComplete, flag);
    found += Q931RxMsg_get(data, length, kQ931BearerCapability, byte);
    found += Q931RxMsg_get(data, length, kQ931ChannelIdentification, channel);
    found += Q931RxMsg_get(data, length, kQ931Facility, facility);
    found += Q931RxMsg_getProgress(data, length, progress);
    found += Q931RxMsg_get(data, length, kQ931Display, display);
    found += Q931RxMsg_get(data, length, kQ931ReverseCharging, flag);
    found += Q931RxMsg_get(data, length, kQ931CallingNumber, calling);
    found += Q931RxMsg_get(data, length, kQ931CallingSubaddress, subaddress);
    found += Q931RxMsg_get(data, length, kQ931CalledNumber, called);
    found += Q931RxMsg_get(data, length, kQ931CalledSubaddress, subaddress);
    found += Q931RxMsg_get(data, length, kQ931RedirectingNumber, flag);
    found += Q931RxMsg_get(data, length, kQ931HighLayerCompatibility, byte);
    found += Q931RxMsg_get(data, length, kQ931UserUser, userUser);
    benchmark::DoNotOptimize(called.digits);
    return found;
}
int DecodeConnect(const uint8_t* data, uint32_t length) {
    Q931ChannelId channel;
    Q931ProgInd progress;
    return Q931RxMsg_get(data, length, kQ931ChannelIdentification, channel) +
           Q931RxMsg_getProgress(data, length, progress);
}

void OurDecode(benchmark::State& state, Kind kind) {
    if (!OurStackReady()) {
        state.SkipWithError("the stack did not start");
        return;
    }
    const Frame frame = IFrameOf(kind, kCallRef);
    for (auto _ : state) {
        // Handed over as the boards do: malloc'ed, the stack's from then on.
        auto* bytes = static_cast<uint8_t*>(malloc(frame.size()));
        memcpy(bytes, frame.data(), frame.size());
        std::unique_ptr<LapdMessage> received =
            LapdMsg_decode(kNai, bytes, static_cast<int>(frame.size()));
        if (!received ||
            !Q931RxMsg_headerFits(received->information, received->informationLength) ||
            Q931RxMsg_failsComprehension(received->information, received->informationLength)) {
            state.SkipWithError("the frame did not decode");
            return;
        }
        benchmark::DoNotOptimize(Q931RxMsg_callRef(received->information));
        benchmark::DoNotOptimize(Q931RxMsg_type(received->information));
        benchmark::DoNotOptimize(
            kind == kSetup ? DecodeSetup(received->information, received->informationLength)
                           : DecodeConnect(received->information, received->informationLength));
    }
    state.SetItemsProcessed(state.iterations());
}

void OurEncode(benchmark::State& state, Kind kind) {
    if (!OurStackReady()) {
        state.SkipWithError("the stack did not start");
        return;
    }
    uint8_t header[4];
    uint32_t ns = 0;
    for (auto _ : state) {
        Q931TxMsg message = MessageOf(kind, kCallRef);
        if (!message.Valid()) {
            state.SkipWithError("the message did not encode");
            return;
        }
        PutIHeader(header, ns++ % 128, 0);
        benchmark::DoNotOptimize(header);
        const uint32_t length = message.Length();
        uint8_t* buffer = message.Release();
        benchmark::DoNotOptimize(buffer[length - 1]);
        free(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

// libpri as the network side of an established link, fed the same frames
// with the sequence numbers and call references it expects: a new call for
// every SETUP (destroyed at its RING), a CONNECT of a call it does not know
// (which it clears with RELEASE COMPLETE). Its I frames are acknowledged in
// the N(R) of the next frame.
void LibpriDecode(benchmark::State& state, Kind kind) {
    uint32_t theirs = 0;
    isdntest::KLibpriPeer pri(PRI_NETWORK, [&](const Frame& written) {
        if (written.size() > 4 && (written[2] & 0x01) == 0)
            ++theirs;
    });
    pri_set_debug(pri.Pri(), 0);
    pri_set_error([](struct pri*, char*) {});
    pri_set_message([](struct pri*, char*) {});
    uint64_t rings = 0;
    pri.onEvent = [&](const isdntest::KPriEvent& e) {
        if (e.type == PRI_EVENT_RING) {
            ++rings;
            pri_destroycall(pri.Pri(), e.call);
        }
    };
    // The SABME it sends at its start, answered: multiple frame established.
    pri.Receive({0x02, 0x01, 0x73});
    std::vector<Frame> frames;
    for (uint16_t ref = 1; ref < 128; ++ref)
        frames.push_back(IFrameOf(kind, ref));
    uint32_t ns = 0;
    for (auto _ : state) {
        Frame& frame = frames[ns % frames.size()];
        PutIHeader(frame.data(), ns % 128, theirs % 128);
        ++ns;
        pri.Receive(frame);
    }
    // Every SETUP rang, every CONNECT was answered: libpri read them all.
    const uint64_t read = kind == kSetup ? rings : theirs;
    if (read != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("libpri did not take every frame");
    state.SetItemsProcessed(state.iterations());
    state.counters["read"] = static_cast<double>(read);
}

BENCHMARK_CAPTURE(OurDecode, Setup, kSetup);
BENCHMARK_CAPTURE(LibpriDecode, Setup, kSetup);
BENCHMARK_CAPTURE(OurDecode, Connect, kConnect);
BENCHMARK_CAPTURE(LibpriDecode, Connect, kConnect);
BENCHMARK_CAPTURE(OurEncode, Setup, kSetup);
BENCHMARK_CAPTURE(OurEncode, Connect, kConnect);

}  // namespace

int main(int argc, char** argv) {
    // The stack's lines go to a folder of this run; its traces are off.
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg("[ISDN]\nValue=never\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    kIsdnShutDown();
    benchmark::Shutdown();
    return 0;
}
