/*
 * Registers the lines that can ring, binds blocks of them to a shared RingingCounter and drives
 * them all from one worker. Run sleeps for the time the last Quantum returned, and resume cuts
 * that sleep short. Each pass turns the stored entries back into live lines, so a replaced channel
 * is picked up. The registry, the counters and the passes share one mutex, recursive so that a
 * step running under it can call counter methods that lock it too.
 */
#include "VX9/FXS/KFXSRingThread.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "ROzozi/KClock.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KTypeName.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/FXSRingThreadConfig.h"
#include "VX9/Devices/KDeviceManager.h"
#include "VX9/FXS/FxsRingInterface.h"
#include "VX9/KDevice.h"
#include "VX9/KSignaling.h"

namespace {

std::mutex singletonLock;
KFXSRingThread* singleton = nullptr;

uint64_t NowMs() {
    return rozozi::KClock::Current().NowMs();
}

// An exception, a null pointer or an empty cadence all lead to the default, so a bad setting does
// not stop registration.
RingCadence ReferenceCadence() {
    try {
        auto section = config::KConfig<FXSRingThreadConfig>::instance();
        std::shared_ptr<const RingCadence> cadence = section->GetRefCadence();
        if (cadence && !cadence->empty())
            return *cadence;
    } catch (const std::exception& e) {
        FxsRingInterface::LoggerRings.Warning("Reference ring cadence not read (%s), using default",
                                              e.what());
    }
    return FXSRingThreadConfig::DefaultCadence();
}

}  // namespace

KFXSRingThread::KFXSRingThread() = default;

KFXSRingThread& KFXSRingThread::instance() {
    std::lock_guard<std::mutex> hold(singletonLock);
    if (!singleton)
        singleton = new KFXSRingThread();
    return *singleton;
}

// Stop joins the worker before the delete, because the worker uses the members and destroying a
// joinable std::thread ends the program.
void KFXSRingThread::destroy() {
    std::lock_guard<std::mutex> hold(singletonLock);
    if (singleton)
        singleton->Stop();
    delete singleton;
    singleton = nullptr;
}

void KFXSRingThread::Start(KDeviceManager& manager) {
    if (worker.joinable())
        return;
    FxsRingInterface::LoggerRings.Trace("Ring thread starting");
    for (unsigned i = 0; i < manager.GetDeviceCount(); ++i) {
        KDevice* device = manager.GetDevice(i);
        addFXSRingInterfaces(
            i, device, device && device->IsOBX() ? ModuleLinesPerCounter : BoardLinesPerCounter);
    }
    wake = std::make_unique<rozozi::KSemaphore>(1);
    stop = false;
    worker = std::thread([this] { Run(); });
}

void KFXSRingThread::Stop() {
    if (!worker.joinable())
        return;
    // Set before the release: a worker sleeping with Forever wakes only through the semaphore and
    // must then find the flag.
    stop = true;
    wake->Release();
    worker.join();
}

// Grows both vectors together, so linesPerDevice[device] is valid afterwards. Asking for device 2
// first also creates 0 and 1.
RingingCounters& KFXSRingThread::DeviceCounters(unsigned device) {
    while (devices.size() <= device) {
        devices.push_back(std::make_unique<RingingCounters>());
        linesPerDevice.push_back(0);
    }
    return *devices[device];
}

RingingCounter& KFXSRingThread::CounterFor(RingingCounters& counters, uint32_t lineNumber,
                                           int perCounter) {
    const uint32_t index = (lineNumber - 1) / static_cast<uint32_t>(perCounter);
    while (counters.size() <= index) {
        auto counter =
            std::make_unique<RingingCounter>(static_cast<uint32_t>(counters.size()), lock);
        counter->setReference(ReferenceCadence());
        counter->setMaxPerSlot(RingingCounter::DefaultMaxPerSlot);
        counters.push_back(std::move(counter));
    }
    return *counters[index];
}

void KFXSRingThread::Register(KLine line, FxsRingInterface& ring, int perCounter) {
    RingingCounters& counters = DeviceCounters(line.device);
    const uint32_t number = ++linesPerDevice[line.device];
    line.counter = &CounterFor(counters, number, perCounter);
    ring.setPosition(line.device, line.group, line.channel);
    ring.setRingingCounter(line.counter);
    lines.push_back(line);
}

void KFXSRingThread::addFXSRingInterfaces(unsigned index, KDevice* device, int linesPerCounter) {
    if (!device || linesPerCounter <= 0)
        return;
    std::lock_guard<std::recursive_mutex> hold(lock);
    DeviceCounters(index);
    KChannelList& list = device->GetChannelList();
    for (size_t g = 0; g < list.GetGroupCount(); ++g) {
        KChannelGroup* group = list.GetGroup(g);
        if (group->GetSignaling() != ksigAnalogFXS)
            continue;
        for (uint32_t n = 0; n < group->GetCount(); ++n) {
            KChannelRef channel = group->GetChannel(n);
            // A channel that cannot ring is left out before Register, so it uses up no line
            // number.
            auto* ring = dynamic_cast<FxsRingInterface*>(channel.Channel());
            if (!ring)
                continue;
            KLine line;
            line.id = KChannelId(channel);
            line.device = index;
            line.group = static_cast<uint32_t>(g);
            line.channel = channel->GetNumber();
            Register(line, *ring, linesPerCounter);
        }
    }
}

// Only a pointer to the ring is kept and this class never removes an entry, so the ring must
// outlive its use by the passes.
void KFXSRingThread::addLine(unsigned device, FxsRingInterface& ring, int linesPerCounter) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    KLine line;
    line.direct = &ring;
    line.device = device;
    line.channel = static_cast<uint32_t>(lines.size());
    Register(line, ring, linesPerCounter);
}

// The returned pointer comes from the reference stored in hold, so the caller keeps hold until it
// is done with the line.
FxsRingInterface* KFXSRingThread::Resolve(const KLine& line,
                                          std::unique_ptr<KChannelRef>& hold) const {
    if (line.direct)
        return line.direct;
    hold = std::make_unique<KChannelRef>(line.id.Ref());
    auto* ring = dynamic_cast<FxsRingInterface*>(hold->Channel());
    if (!ring)
        throw KChannelRefException("Invalid channel conversion to %s.",
                                   rozozi::TypeName(typeid(FxsRingInterface)).c_str());
    // A channel that replaced the registered one joins its slot accounting.
    if (ring->getRingingCounter() != line.counter) {
        ring->setPosition(line.device, line.group, line.channel);
        ring->setRingingCounter(line.counter);
    }
    return ring;
}

template <typename F>
void KFXSRingThread::ForEachLine(const char* pass, F&& step) {
    for (const KLine& line : lines) {
        std::unique_ptr<KChannelRef> hold;
        try {
            if (FxsRingInterface* ring = Resolve(line, hold))
                step(*ring, line);
        } catch (const std::exception& e) {
            // One bad line never stops the ringing of the others.
            FxsRingInterface::LoggerRings.LogChannel(
                klWarning, static_cast<int>(line.device), static_cast<int>(line.channel),
                "Ring %s skipped the line: %s", pass, e.what());
        }
    }
}

// With lines due in 400 and 4 ms the minimum is 4 and the result is raised to 10; with no ringing
// line it stays Forever.
uint32_t KFXSRingThread::Quantum(uint32_t elapsed) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    uint32_t next = Forever;
    ForEachLine("timing", [&](FxsRingInterface& ring, const KLine&) {
        if (ring.IsRingingState() && !ring.isWaiting())
            next = std::min(next, ring.update(elapsed));
    });
    ForEachLine("off", [](FxsRingInterface& ring, const KLine&) {
        // Unlike the on pass, this does not ask for the ringing state, so a line that has stopped
        // ringing still gets its pending switch-off. The action is cleared first, so a RingOff
        // that throws does not leave it pending.
        if (ring.getRingAction() == FxsRingInterface::ActionRingOff) {
            ring.setRingAction(FxsRingInterface::ActionNone);
            ring.RingOff();
        }
    });
    ForEachLine("on", [](FxsRingInterface& ring, const KLine&) {
        if (ring.IsRingingState() && !ring.isWaiting() &&
            ring.getRingAction() == FxsRingInterface::ActionRingOn) {
            ring.setRingAction(FxsRingInterface::ActionNone);
            ring.RingOn();
        }
    });
    return next <= MinWait - 1 ? MinWait : next;
}

// With wakeUp false, the other waiting lines on the same counter are started again. The semaphore
// is released either way, so that the worker computes its wait anew; it does not exist before
// Start.
void KFXSRingThread::resume(FxsRingInterface* line, bool wakeUp) {
    if (!line)
        return;
    if (!wakeUp) {
        RingingCounter* counter = line->getRingingCounter();
        std::lock_guard<std::recursive_mutex> hold(lock);
        ForEachLine("restart", [&](FxsRingInterface& ring, const KLine& entry) {
            if (entry.counter == counter && &ring != line && ring.isWaiting())
                ring.startRing(false);
        });
    }
    if (wake)
        wake->Release();
}

uint32_t KFXSRingThread::getElapsedTime() const {
    if (nextWait.load() == Forever)
        return 0;
    return static_cast<uint32_t>(NowMs() - lastQuantum.load());
}

void KFXSRingThread::Run() {
    FxsRingInterface::LoggerRings.Trace("Ring thread started");
    while (!stop) {
        wake->Wait(nextWait.load());
        if (stop)
            break;
        std::lock_guard<std::recursive_mutex> hold(lock);
        const uint64_t now = NowMs();
        // nextWait still holds the previous quantum's choice. A Forever sleep counts as 0, or a
        // line that has just started would be advanced by the whole idle time; a 1000 ms wait cut
        // short after 300 counts as 300.
        const uint32_t elapsed =
            nextWait.load() == Forever ? 0 : static_cast<uint32_t>(now - lastQuantum.load());
        lastQuantum = now;
        nextWait = Quantum(elapsed);
    }
    FxsRingInterface::LoggerRings.Trace("Ring thread ended");
}
