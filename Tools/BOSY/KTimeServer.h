#pragma once
// The time service of RFC 868 over UDP: one thread per served interface
// answers each empty (RFC 868) or 4-byte (the modules') request of a
// configured module with the host's clock as seconds since 1900-01-01,
// 4 bytes big-endian. Modules set their clock from it while booting.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "ROzozi/KLogger.h"
#include "Tools/BOSY/KNETInterface.h"
#include "Tools/BOSY/KThreadCount.h"

class KUDPSock;

class KTimeServer {
public:
    static constexpr int kStarted = 0;
    static constexpr int kFailed = 1;  // already running, or a thread did not start
    static constexpr int kNoInterfaces = 5;
    // Seconds from 1900-01-01 to 1970-01-01.
    static constexpr uint32_t kEpochOffset = 2208988800u;

    KTimeServer();
    // Stops, and waits until every server thread has left, since they use
    // this object.
    ~KTimeServer();
    KTimeServer(const KTimeServer&) = delete;
    KTimeServer& operator=(const KTimeServer&) = delete;

    // One thread per interface on the port; the threads consume the list,
    // so every start takes a new one.
    int Start(const KNETInterfaceList& interfaces, uint32_t port);
    // 0 when it was running, 1 otherwise. The threads end by themselves
    // within one receive wait.
    int Stop();
    // Stops if running, then waits up to three times 2000 ms for the threads.
    void WaitTermination();

    // How long one receive waits before the thread looks at the running
    // flag again (2000 ms).
    void SetReceiveTimeout(int ms) { receiveTimeoutMs = ms; }
    int ThreadsRunning();

    // The reply to a request at `unixSeconds` with the kernel's time-zone
    // offset `zoneBias` (seconds west of Greenwich).
    static uint32_t TimeValue(uint32_t unixSeconds, int zoneBias);

    static void* ThreadStarter(KTimeServer* server);

private:
    int Run();
    void ServerThread(const KNETInterfaceEx& interface);
    void ProcessRequest(KUDPSock& socket, const in_addr& address, uint16_t port);
    void AnswerIfConfigured(KUDPSock& socket, const sockaddr_in& sender);

    std::atomic<bool> running{false};
    void* mutex;
    uint32_t port = 0;
    // The started threads that have not yet ended.
    KThreadCount threads;
    KNETInterfaceList interfaces;
    std::unique_ptr<KLogger> logger;
    std::atomic<int> receiveTimeoutMs{2000};
};
