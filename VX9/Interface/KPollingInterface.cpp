#include "VX9/Interface/KPollingInterface.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"

namespace {

bool LibraryStopping() {
    return Monitor && Monitor->IsStopping();
}

uint64_t SteadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The polled interfaces of each board, boards in the order they joined and
// interfaces by index.
using KBoards = std::vector<std::pair<KInterfaceDevice*, std::vector<KInterface*>>>;

void AddTo(KBoards& boards, KInterface* interface) {
    KInterfaceDevice* device = interface->GetDevice();
    auto board = std::find_if(boards.begin(), boards.end(),
                              [device](const auto& b) { return b.first == device; });
    if (board == boards.end())
        board = boards.insert(boards.end(), {device, {}});
    board->second.push_back(interface);
    std::sort(board->second.begin(), board->second.end(), [](KInterface* a, KInterface* b) {
        return a->GetInterfaceNumber() < b->GetInterfaceNumber();
    });
}

void RemoveFrom(KBoards& boards, KInterface* interface) {
    for (auto board = boards.begin(); board != boards.end(); ++board) {
        auto& list = board->second;
        list.erase(std::remove(list.begin(), list.end(), interface), list.end());
        if (list.empty()) {
            boards.erase(board);
            return;
        }
    }
}

// A member leaves a thread's service under its lock (remove answers whether
// none is left); the thread that served the last one is told to end and
// joined outside the lock.
template <typename Remove>
void LeaveService(std::mutex& mutex, std::thread& thread, std::atomic<bool>& ending,
                  KPulseEvent& wake, Remove remove) {
    std::thread ended;
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!remove())
            return;
        ending = true;
        ended = std::move(thread);
    }
    wake.Pulse();
    if (ended.joinable())
        ended.join();
}

// Paces the dispatcher's wake-ups and the LED passes of one polling thread.
class KPollRhythm {
public:
    bool LedDue(uint64_t now) {
        if (now - lastLed <= KPolledBoard::LedPeriodMs)
            return false;
        lastLed = now;
        return true;
    }
    void SignalDispatcher(uint64_t now) {
        if (now - lastSignal <= KPolledBoard::DispatchSignalMs)
            return;
        lastSignal = now;
        KEventDispatcher::Process().Pulse();
    }

private:
    uint64_t lastLed = SteadyMs();
    uint64_t lastSignal = SteadyMs();
};

// The shared poller of the mode-0 interfaces.
class KPollingManager {
public:
    static KPollingManager& Process() {
        // Never destroyed: interfaces may leave while the process exits.
        static auto* manager = new KPollingManager;
        return *manager;
    }

    void Join(KInterface* interface) {
        std::lock_guard<std::mutex> hold(mutex);
        AddTo(boards, interface);
        if (!thread.joinable()) {
            ending = false;
            thread = std::thread([this] { Run(); });
        }
        wake.Pulse();
    }
    void Leave(KInterface* interface) {
        LeaveService(mutex, thread, ending, wake, [&] {
            RemoveFrom(boards, interface);
            return boards.empty();
        });
    }
    void Wake() { wake.Pulse(); }
    bool Running() {
        std::lock_guard<std::mutex> hold(mutex);
        return thread.joinable() && !ending;
    }

private:
    void Run() {
        KHostSystem::ThreadSetPriority(KPolledBoard::PollingLevel);
        KPollRhythm rhythm;
        while (!ending && !LibraryStopping()) {
            const uint64_t now = SteadyMs();
            const bool led = rhythm.LedDue(now);
            {
                std::lock_guard<std::mutex> hold(mutex);
                // A board that is not ready ends the pass for the boards after it.
                for (auto& [device, interfaces] : boards)
                    if (!KPolledBoard::Pass(*device, interfaces, led))
                        break;
            }
            rhythm.SignalDispatcher(now);
            wake.WaitFor(std::chrono::milliseconds(KPolledBoard::PeriodMs));
        }
    }

    std::mutex mutex;
    KBoards boards;
    std::thread thread;
    std::atomic<bool> ending{false};
    KPulseEvent wake;
};

// The mode-1 interfaces of the process.
std::mutex devPollingMutex;
std::vector<KDevPollingInterface*> devPolling;

}  // namespace

// ---- Dispatcher

KEventDispatcher& KEventDispatcher::Process() {
    static auto* dispatcher = new KEventDispatcher;
    return *dispatcher;
}

void KEventDispatcher::Register(KInterface* interface) {
    std::thread finished;
    {
        std::lock_guard<std::mutex> hold(mutex);
        interfaces.push_back(interface);
        if (thread.joinable() && !ending)
            return;
        finished = std::move(thread);
    }
    if (finished.joinable())
        finished.join();
    std::lock_guard<std::mutex> hold(mutex);
    ending = false;
    thread = std::thread([this] { Run(); });
}

void KEventDispatcher::Unregister(KInterface* interface) {
    LeaveService(mutex, thread, ending, wake, [&] {
        interfaces.erase(std::remove(interfaces.begin(), interfaces.end(), interface),
                         interfaces.end());
        return interfaces.empty();
    });
}

bool KEventDispatcher::IsRunning() {
    std::lock_guard<std::mutex> hold(mutex);
    return thread.joinable() && !ending;
}

bool KEventDispatcher::AllReady() {
    std::lock_guard<std::mutex> hold(mutex);
    return std::all_of(interfaces.begin(), interfaces.end(), [](KInterface* i) {
        return !i->GetDevice() || i->GetDevice()->IsReady();
    });
}

void KEventDispatcher::Run() {
    KHostSystem::ThreadSetPriority(KPolledBoard::DispatchLevel);
    bool first = true;
    while (!ending && !LibraryStopping()) {
        wake.Wait();
        if (ending || LibraryStopping())
            break;
        while (first && !ending && !AllReady())
            std::this_thread::sleep_for(std::chrono::milliseconds(ReadyCheckMs));
        first = false;
        std::lock_guard<std::mutex> hold(mutex);
        if (interfaces.empty())
            break;
        for (KInterface* interface : interfaces) {
            try {
                interface->DispatchEvents();
            } catch (const std::exception& e) {
                interface->ReportThreadFailure("DispatchEvents", &e);
            } catch (...) {
                interface->ReportThreadFailure("DispatchEvents", nullptr);
            }
        }
    }
    ending = true;
}

// ---- One board's pass

bool KPolledBoard::Pass(KInterfaceDevice& device, const std::vector<KInterface*>& interfaces,
                        bool ledPass) {
    try {
        device.UpdateAudioBuffer();
        for (KInterface* interface : interfaces) {
            if (interface->IsStopped())
                continue;
            if (LibraryStopping())
                return false;
            try {
                interface->Update();
            } catch (const std::exception& e) {
                interface->ReportThreadFailure("PollThread", &e);
            } catch (...) {
                interface->ReportThreadFailure("PollThread", nullptr);
            }
        }
        if (ledPass)
            device.LedEvent();
    } catch (const std::exception& e) {
        // The board's own steps failed: its interfaces stop.
        for (KInterface* interface : interfaces)
            interface->ReportThreadFailure("PollThread", &e);
    }
    return device.IsReady();
}

// ---- Mode 0

KPollingInterface::~KPollingInterface() {
    StopCommunication();
}

void KPollingInterface::RequestUpdate() {
    KPollingManager::Process().Wake();
}

void KPollingInterface::StartCommunication() {
    ResetStarted();
    SetStopped(false);
    KEventDispatcher::Process().Register(this);
    KPollingManager::Process().Join(this);
    if (device && device->SkipsDspCheck())
        return;
    if (!WaitStarted(StartWaitMs)) {
        StopCommunication();
        throw KBaseInterfaceException(this, "DSP is not responding.");
    }
}

void KPollingInterface::StopCommunication() {
    SetStopped(true);
    KPollingManager::Process().Leave(this);
    KEventDispatcher::Process().Unregister(this);
}

bool KPollingInterface::PollerRunning() {
    return KPollingManager::Process().Running();
}

// ---- Mode 1

KDevPollingInterface::~KDevPollingInterface() {
    StopCommunication();
}

unsigned KDevPollingInterface::InterfaceCount() {
    std::lock_guard<std::mutex> hold(devPollingMutex);
    return static_cast<unsigned>(devPolling.size());
}

void KDevPollingInterface::StartCommunication() {
    SetStopped(false);
    {
        std::lock_guard<std::mutex> hold(devPollingMutex);
        if (std::find(devPolling.begin(), devPolling.end(), this) == devPolling.end())
            devPolling.push_back(this);
    }
    KEventDispatcher::Process().Register(this);
    if (interface == 0 && !thread.joinable()) {
        ending = false;
        thread = std::thread([this] { Poll(); });
    }
}

void KDevPollingInterface::StopCommunication() {
    SetStopped(true);
    ending = true;
    if (thread.joinable())
        thread.join();
    bool known = false;
    {
        std::lock_guard<std::mutex> hold(devPollingMutex);
        auto at = std::find(devPolling.begin(), devPolling.end(), this);
        known = at != devPolling.end();
        if (known)
            devPolling.erase(at);
    }
    if (known)
        KEventDispatcher::Process().Unregister(this);
}

// Under the registry's lock.
std::vector<KInterface*> KDevPollingInterface::BoardInterfaces() {
    std::vector<KInterface*> board;
    for (KDevPollingInterface* i : devPolling)
        if (i->GetDevice() == device)
            board.push_back(i);
    std::sort(board.begin(), board.end(), [](KInterface* a, KInterface* b) {
        return a->GetInterfaceNumber() < b->GetInterfaceNumber();
    });
    return board;
}

void KDevPollingInterface::Poll() {
    KHostSystem::ThreadSetPriority(KPolledBoard::PollingLevel);
    while (!ending && !LibraryStopping() && device && !device->IsReady())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KPollRhythm rhythm;
    while (!ending && !LibraryStopping()) {
        const uint64_t now = SteadyMs();
        const bool led = rhythm.LedDue(now);
        {
            std::lock_guard<std::mutex> hold(devPollingMutex);
            if (device)
                KPolledBoard::Pass(*device, BoardInterfaces(), led);
        }
        rhythm.SignalDispatcher(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(KPolledBoard::PeriodMs));
    }
}
