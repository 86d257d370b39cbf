#pragma once
// The SNMP version 1 agent: one thread on a UDP socket that answers
// GetRequest and GetNextRequest from the MIB tree and leaves every other
// request unanswered. Read-only: no SetRequest, no traps.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "Tools/InfoHub/SnmpPacketV1.h"

namespace infohub::snmp {

class KSnmpServer {
public:
    static KSnmpServer* Instance();

    void Start();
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

    KLogger logger;
    std::atomic<bool> running{false};
    // A stop that comes while the thread still binds ends it after the bind.
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> threadStarted{false};
    std::mutex communityMutex;
    rozozi::kstring community = DefaultCommunity;
};

namespace details {
void ProcessGet(SnmpGetV1& binding);
void ProcessGetNext(SnmpGetV1& binding);
}  // namespace details

}  // namespace infohub::snmp
