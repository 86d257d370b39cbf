#pragma once
// The SNMP version 1 agent: one thread on a UDP socket that answers
// GetRequest and GetNextRequest from the MIB tree and leaves every other
// request unanswered. Read-only: no SetRequest, no traps.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "Tools/InfoHub/SnmpPacketV1.h"

namespace infohub::snmp {

class KSnmpServer {
public:
    static KSnmpServer* Instance();

    void Start();
    // Wakes the agent thread, wherever it waits (a pause between bind
    // attempts, the wait for a request), and joins it.
    void Stop();
    // True once the agent thread has ended, or when none was started.
    bool IsStopped() const { return !threadStarted; }
    bool IsRunning() const { return running; }

    static int Execute(void* argument);
    void MainLoop();
    SnmpPacketV1 ProcessRequest(const uint8_t* data, uint32_t length);

    // The community that ships as the default; the agent warns while it is
    // in use.
    static constexpr const char* DefaultCommunity = "trovu";
    static constexpr uint32_t DatagramCapacity = 1500;

private:
    KSnmpServer();
    // Waits up to ms for the stop; true when it came.
    bool PauseOrStop(std::chrono::milliseconds ms);
    // Waits up to ms for a request; false when there is none or a stop woke
    // the wait.
    bool WaitForRequest(int socketHandle, int ms);

    KLogger logger;
    std::atomic<bool> running{false};
    // A stop that comes while the thread still binds ends it after the bind.
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> threadStarted{false};
    std::mutex threadMutex;
    std::condition_variable stopChanged;
    // Owned and joined at the stop, so that a start after it never meets
    // the thread of the last run.
    std::thread thread;
    // A stop writes to it, which wakes the wait for a request at once.
    int wakeHandle = -1;
    std::mutex communityMutex;
    rozozi::kstring community = DefaultCommunity;
};

namespace details {
void ProcessGet(SnmpGetV1& binding);
void ProcessGetNext(SnmpGetV1& binding);
}  // namespace details

}  // namespace infohub::snmp
