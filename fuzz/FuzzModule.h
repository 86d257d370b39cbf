#pragma once
// A module built offline for the targets of the events a device receives:
// module 70000 from a devices.yaml of two E1 links and eight FXS lines, with
// the monitor and the protocol definitions it needs, no control session and
// a media-server stand-in on loopback for the media-server connection.
//
// The stand-in keeps no record of what it receives (nothing here reads one,
// and a run of millions of inputs would keep every request), and Settle waits
// for its thread to have handled all the library sent it, so that a target
// can end each input with that thread idle. Only the one-way sends need the
// wait (a request's answer comes once the stand-in took it): the module's
// delayed clock notices and the DSP requests to the media server, counted as
// they go out, so that an input that sent none of them ends without a round
// trip (which halved the executions a second).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "VX9/Interface/ZAruConnection.h"
#include "VX9/Interface/ZAruDspHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

namespace fuzz {

class KFuzzModule {
public:
    static constexpr uint32_t Serial = 70000;

    static KRivizDevice& Device() {
        static KFuzzModule* module = new KFuzzModule;
        return *module->device;
    }

    // Returns once the stand-in has taken, traced and answered every
    // envelope sent on the media-server connection so far: it takes them in
    // order on one thread, so the answer to a request sent now comes after
    // all of them. The request is no request of the media server's; the
    // stand-in answers it as any other of the device module. None is sent
    // when no one-way send went out since the last call.
    static void Settle() {
        Device();
        static uint64_t settled = 0;
        const uint64_t sent = OneWaySends();
        if (sent == settled)
            return;
        settled = sent;
        comm::KEnvelope probe(mediaserver::KMediaServerStandIn::DeviceModule, SettleCode, Serial, 0);
        ZAruConnection::Connection().SendCommand(probe);
    }

private:
    static constexpr uint16_t SettleCode = 0xFFFF;
    static std::atomic<uint64_t>& OneWaySends() {
        static std::atomic<uint64_t> sends{0};
        return sends;
    }
    static std::function<void(const comm::KEnvelope&)> Counted(
        std::function<void(const comm::KEnvelope&)> sink) {
        return [sink = std::move(sink)](const comm::KEnvelope& envelope) {
            ++OneWaySends();
            sink(envelope);
        };
    }

    struct KCloseAtExit {
        ~KCloseAtExit() { ZAruConnection::Close(); }
    };
    KFuzzModule() {
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
        media.SetRecording(false);
        KRivizDevice::ClockNoticeSink = Counted(std::move(KRivizDevice::ClockNoticeSink));
        ZAruDspHandler::Sink = Counted(std::move(ZAruDspHandler::Sink));
        const unsigned port = media.Up();
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nNetwork:\n  MediaServerAddress: 127.0.0.1\n  MediaServerPort: " +
                std::to_string(port) + "\n---\nSystem: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
        modtest::WriteDevices(
            "- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}, {1: {Type: E1}}], "
            "ChannelGroups: [{\"60-67\": {Type: FXS, Profile: Lines}}]}");
        // The keep-alive waits some twelve days: the targets that move a
        // virtual clock would otherwise make the connection idle at each step,
        // and each probe's thread outlive the input that moved the clock.
        comm::KCommClientTimes times;
        times.keepAliveIdleMs = times.keepAliveCheckMs = 1u << 30;
        ZAruConnection::SetClientTimes(times);
        ZAruConnection::Connection();
        // The connection closes before this thread's lock bookkeeping (a
        // thread_local made during the connect) is destroyed at exit: a
        // thread_local made later is destroyed earlier.
        thread_local KCloseAtExit closeAtExit;
        (void)closeAtExit;
        device = modtest::MakeModule(Serial);
        device->Initialize();
    }
    mediaserver::KMediaServerStandIn media;
    std::unique_ptr<KRivizDevice> device;
};

}  // namespace fuzz
