// links: vx9_core
// Gateway events through the SIP device: GwSendEvent of an incoming INVITE
// record (the record NEW_CALL carries too), with and without a SIP-I IAM
// body, deserialised, written as the event's key="value" text and queued
// as an API event, against CreateAndEnqueueEvent of the same text alone.
// The INVITE is the device's own event: the VoIP channel that raises
// NEW_CALL's event from the same record and builders is not built yet.
#include <benchmark/benchmark.h>

#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "gw/KGwApi.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

const bool filterWritten = [] {
    KTestEnvironment::Get().WriteKlogCfg("[KLogger]\nFullLog=false\n[IntfVX9]\nValue=never\n");
    return true;
}();

// Events are drained now and then, outside the timing, so the queue stays
// short as an application that reads its events keeps it.
constexpr int kDrainEvery = 4096;

// The device with no channels: its INVITE events need none. Its handler is
// registered by hand, as no gateway is started without channels.
struct KBench {
    mediaserver::KMediaServerStandIn server;
    std::unique_ptr<ZAruDevice> device;

    KBench() {
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
        const unsigned port = server.Up();
        server.SetRecording(false);
        KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                    "---\nNetwork:\n  MediaServerPort: " + std::to_string(port) +
                                        "\n---\nVoIP:\n  VoIPDeviceSerial: 99\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        device = std::make_unique<ZAruDevice>(99);
        device->Initialize();
        GwRegisterEventHandler(&ZAruDevice::VoIPCallback);
        device->StartOperation();
        GlobalParameters[ZAruDevice::SipInviteParameter] = 1;
    }
    void Drain() {
        device->FlushSaveEvents([](int, VX9_EVENT*) {});
    }
};

KBench& Bench() {
    static KBench* bench = new KBench();  // lives to the process's end
    return *bench;
}

voip::KVoIPSeizeEventMsg Invite(bool sipI) {
    voip::KVoIPSeizeEventMsg r;
    r.dest_addr = "2000";
    r.orig_display = "Alice Caller";
    r.orig_addr = "alice";
    r.network_orig_addr = "192.0.2.10";
    r.orig_port = 5060;
    r.dest_request_uri_addr = "2000";
    r.network_request_uri_addr = "192.0.2.1";
    r.request_uri_port = 5060;
    r.orig_via_addr = "192.0.2.10";
    r.orig_via_port = 5060;
    r.via_sent_by = {"192.0.2.10:5060"};
    r.call_id = 42;
    r.transport_type = 0;
    r.audio_transport_type = 0;
    r.codecs = {0, 1, 8};
    r.sip_call_id = "a84b4c76e66710@192.0.2.10";
    if (sipI) {
        // Q.763 IAM: called 123, category 10, calling 2001.
        r.sip_i = {0x01, 0x00, 0x60, 0x01, 0x0a, 0x00, 0x02, 0x06, 0x04, 0x83,
                   0x10, 0x21, 0x03, 0x0a, 0x04, 0x03, 0x13, 0x02, 0x10, 0x00};
        r.sip_i_content_type_params = "version=itu-t92+";
    }
    return r;
}

// Runs one step per iteration, draining the queue outside the timing.
template <typename Step>
void Measure(benchmark::State& state, Step step) {
    KBench& bench = Bench();
    int n = 0;
    for (auto _ : state) {
        if (!step()) {
            state.SkipWithError("the event was refused");
            break;
        }
        if (++n % kDrainEvery == 0) {
            state.PauseTiming();
            bench.Drain();
            state.ResumeTiming();
        }
    }
    bench.Drain();
    state.SetLabel(state.range(0) ? "with SIP-I IAM" : "no SIP-I");
}

void GatewayEvent(benchmark::State& state) {
    Bench();
    const voip::KVoIPSeizeEventMsg record = Invite(state.range(0) != 0);
    comm::KEnvelope envelope(1, voip::KGwEvtId::SIP_INVITE, 0xFFFFFFFF, 0xFFFFFFFF, record);
    Measure(state, [&] { return GwSendEvent(envelope) == 0; });
}
BENCHMARK(GatewayEvent)->Arg(0)->Arg(1);

void EnqueueTextAlone(benchmark::State& state) {
    ZAruDevice* device = Bench().device.get();
    const rozozi::kstring text = ZAruDevice::InviteText(Invite(state.range(0) != 0));
    Measure(state, [&] {
        CreateAndEnqueueEvent<ZAruDevice>(29, device, text, 42, 0);
        return true;
    });
}
BENCHMARK(EnqueueTextAlone)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
