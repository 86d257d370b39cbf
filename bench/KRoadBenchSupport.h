#pragma once
// A mixer board on the test board interface, registered with the device
// manager behind the API export and with an application callback on the
// API monitor, for the benchmarks of the command and the event roads. The
// library's log filter is in place before the first logger is made.

#include <memory>

#include "tests/support/KTestEnvironment.h"

namespace roadbench {
// The filter is read once, when the first logger of the process is made,
// and the mixer doubles below make one: klog.cfg is written before them,
// Trace off until a benchmark overrides it.
inline const bool filterWritten = [] {
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[KLogger]\nFullLog=false\n[VX9]\nValue=never\n[IntfVX9]\nValue=never\n");
    return true;
}();
}  // namespace roadbench

#include "ROzozi/KClock.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Devices/KDeviceManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"

namespace roadbench {

// A board whose events go to its own event queue, as in service, with
// channels of a signalling that the board runs (the doubles' continuous E+M
// leaves them inactive, and an inactive channel refuses every command).
class KRoadBoard : public mixtest::KTestBoard {
public:
    KRoadBoard(uint32_t channels) : KTestBoard(0, channels) {
        GetChannelList().GetGroup(0)->Replace(ksigOpenCAS, KChannelGroup::NoLink);
    }
    void EnqueueEvent(int object, KEventBlock event) override {
        KMixerDevice::EnqueueEvent(object, std::move(event));
    }
};

// The interface's raw buffer size, for buffers handed over as the reading
// thread would.
class KRoadInterface : public mixtest::KTestInterface {
public:
    using KTestInterface::KTestInterface;
    int BufferSize() const { return bufferSize; }
};

inline KRoadInterface* lastInterface = nullptr;
inline std::unique_ptr<KBaseInterface> MakeInterface(KMixerInterfaceKind kind) {
    auto made = std::make_unique<KRoadInterface>(kind);
    if (!lastInterface)
        lastInterface = made.get();
    return made;
}

// One ready board of two channels, device 0 of the API; the process keeps
// it to the end. callback: the application's event callback.
struct KRoad {
    KRoadBoard* board = nullptr;
    KRoadInterface* first = nullptr;  // the interface of command group 0
};

inline KRoad& Road(KEventHandler callback) {
    static KRoad road = [callback] {
        static mixtest::KSkippingClock clock;
        static mixtest::KTestBridge bridge;
        // Descriptor commands rest between steps; nothing waits in the
        // measured roads, where the clock is the system's again.
        rozozi::KClock::Install(&clock);
        Monitor = new KMonitor();
        Monitor->SetEventCallback(callback);
        ProtocolDefsManager = new KProtocolDefsManager();
        KMixerTransport::InstallInterfaces(&MakeInterface);
        auto* manager = new KDeviceManager(nullptr, nullptr);
        DeviceManager = manager;
        mixtest::WriteDescriptor("mixtest.dat", mixtest::kDescriptor);
        KRoad made;
        made.board = static_cast<KRoadBoard*>(
            &manager->AddDevice(std::make_unique<KRoadBoard>(2)));
        made.board->KDevice::Initialize();
        made.board->SetBridge(&bridge);
        made.board->SendConfig();
        made.first = lastInterface;
        rozozi::KClock::Install(nullptr);
        // Timers the set-up armed on the skipping clock are all due on the
        // system's: the timer thread fires them on its next passes (a
        // channel's line setting among them). Their commands are gone
        // before the roads start, so that a road takes only its own.
        for (int pass = 0; pass < 2; ++pass)
            TimerManager::WaitForPassAfter(TimerManager::CompletedPasses(), 5000);
        while (made.first->TakeCommand()) {
        }
        return made;
    }();
    return road;
}

// Trace on or off for the API log (the board and its channels) and for the
// API's command and event log; false when the filter does not say so.
inline bool SetTrace(bool on) {
    (void)filterWritten;
    for (KLogSource source : {klsVX9, klsIntfVX9}) {
        if (on)
            KLogger::OverwriteOption(source, KLogAllOptions);
        else
            KLogger::ReleaseOverwrittenOption(source);
    }
    KLogManager* manager = KLogManager::GetMe(false);
    return manager && manager->IsActive(klTrace, klsVX9, KLogAllOptions) == on &&
           manager->IsActive(klTrace, klsIntfVX9, KLogAllOptions) == on;
}

}  // namespace roadbench
