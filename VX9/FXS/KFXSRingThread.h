#pragma once
// The ring scheduler: one thread for every FXS line of the system. It
// sleeps while no line rings; otherwise each quantum advances every
// ringing line's timing, then switches off every ring due off and only
// then switches on every ring due on, so two groups' bursts never overlap
// at a slot change. It wakes when the earliest line changes state, never
// more often than every MinWait ms.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/KSemaphore.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/FXS/RingingCounter.h"

class FxsRingInterface;
class KDeviceManager;
class KDevice;

class KFXSRingThread {
public:
    static constexpr uint32_t Forever = UINT32_MAX;
    static constexpr uint32_t MinWait = 10;
    static constexpr int ModuleLinesPerCounter = 8;
    static constexpr int BoardLinesPerCounter = 15;

    static KFXSRingThread& instance();
    static void destroy();

    // Registers the FXS lines of every device of the manager and starts the
    // thread; once.
    void Start(KDeviceManager& manager);
    // Ends the thread and waits for it.
    void Stop();
    bool IsRunning() const { return worker.joinable(); }

    void addFXSRingInterfaces(unsigned index, KDevice* device, int linesPerCounter);
    // A line without a channel, numbered in the counters of `device`.
    void addLine(unsigned device, FxsRingInterface& line, int linesPerCounter);

    // One quantum with `elapsed` ms since the previous; the ms until the next
    // one (Forever while no line rings, never below MinWait).
    uint32_t Quantum(uint32_t elapsed);

    void resume(FxsRingInterface* line, bool wake);
    uint32_t getElapsedTime() const;
    std::recursive_mutex& getLock() { return lock; }
    size_t getLineCount() const { return lines.size(); }
    const RingingDevices& getDevices() const { return devices; }

private:
    KFXSRingThread();
    struct KLine {
        KChannelId id;
        FxsRingInterface* direct = nullptr;
        RingingCounter* counter = nullptr;
        uint32_t device = 0, group = 0, channel = 0;
    };
    // The line now, or null; a replaced channel gets its slot accounting.
    FxsRingInterface* Resolve(const KLine& line, std::unique_ptr<KChannelRef>& hold) const;
    RingingCounter& CounterFor(RingingCounters& counters, uint32_t lineNumber, int perCounter);
    RingingCounters& DeviceCounters(unsigned device);
    void Register(KLine line, FxsRingInterface& ring, int perCounter);
    template <typename F>
    void ForEachLine(const char* pass, F&& step);
    void Run();

    std::atomic<bool> stop{false};
    std::recursive_mutex lock;
    std::unique_ptr<rozozi::KSemaphore> wake;
    std::atomic<uint64_t> lastQuantum{0};
    std::atomic<uint32_t> nextWait{Forever};
    RingingDevices devices;
    std::vector<uint32_t> linesPerDevice;
    std::vector<KLine> lines;
    std::thread worker;
};
