#pragma once
// The STUN client of calls and the host that runs it and the ICE sessions
// (KGwIce.h), with the registries by which asynchronous work finds them
// again. The Binding transactions are icekit's; the host's worker polls
// their timers every 10 ms under the registry's write lock.

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "ROzozi/KClock.h"
#include "gw/KGwAddress.h"
#include "gw/KGwLog.h"
#include "gw/KGwIce.h"
#include "icekit/KStunBindingClient.h"
#include "icekit/KTimerHeap.h"

namespace voip {

class KGwCall;
class KGwSdpMedia;

class KGwStun {
public:
    enum State : uint32_t { Idle = 0, Running = 1, Succeeded = 2, Failed = 3 };
    enum Timer : uint32_t { REFRESH_TIMER = 0 };
    static constexpr uint32_t kRefreshMs = 15000;

    explicit KGwStun(KGwCall* call = nullptr) : Call(call) {}
    ~KGwStun();
    KGwStun(const KGwStun&) = delete;
    KGwStun& operator=(const KGwStun&) = delete;

    // Non-zero: no STUN client can be started (family 0 IPv4, 1 IPv6).
    int Init(int family, bool ownSocket, bool tcp);
    // A new first run after a failure; nothing while one runs or after a
    // success. Non-zero: the run could not start.
    int ReInit();
    // Whether the client's STUN session exists; none before Init succeeds.
    bool SessionOpen() const { return Open; }
    // The refresh runs while a succeeded client waits for its next request.
    bool TimerRunning(Timer timer) const;
    void StopTimer(Timer timer);
    // A datagram from the server side; only an answer to the outstanding
    // request from the server's address and port is taken.
    void StunMessageReceived(const rozozi::kstring& host, uint16_t port, const uint8_t* data,
                             uint16_t length);
    // A request that could not be sent from the socket it was handed to
    // (none of the server's family there): the run fails now, instead of
    // repeating its request to the end of its schedule.
    void SendRefused();
    // The own socket, non-blocking; -1 without one.
    int Socket() const { return socketFd; }
    int32_t GetUniqueCallId() const;
    // The session's lines: its call's context, then " stun=%u".
    KLogContext Log() const;
    // The host's receive pass: one datagram of the own socket, if any.
    void ReadOwnSocket();

    KGwCall* Call;
    uint16_t Id = 0xFFFF;
    State StunState = Idle;
    bool RequestOutstanding = false;
    KGwAddress ServerAddress;
    KGwAddress LocalAddress;
    KGwAddress MappedAddress;
    bool Open = false;
    uint32_t Received = 0;
    // Set by a success: the client asks again in kRefreshMs.
    bool RefreshRunning = false;
    int Family = 0;
    bool OwnSocket = false;

private:
    int CreateLocalUdpSocket();
    void Send(const uint8_t* bytes, size_t length, const sockaddr_storage& to);
    void OnResult(const icekit::KBindingResult& result);
    void ReportStunCompleted(bool success);

    // Guards the client against two readers of the registry at once.
    mutable std::recursive_mutex clientLock;
    std::unique_ptr<icekit::KStunBindingClient> client;
    int socketFd = -1;
};

class KGwPJManager {
public:
    static KGwPJManager& Instance();
    // Non-zero: the host could not start, or runs already.
    int Start();
    // Stops and joins the worker; 0 in every case.
    int Shutdown();

    bool Started() const { return started; }

    // The registries of STUN clients and ICE sessions: asynchronous work
    // keeps an id and finds the object again, so work for an object that
    // is gone is dropped. Registering assigns the id.
    void StunCreated(KGwStun* stun);
    void StunRemoved(KGwStun* stun);
    void IceCreated(KGwIce* ice);
    void IceRemoved(KGwIce* ice);
    // Callers hold the registry lock.
    KGwStun* FindStun(uint32_t id);
    KGwIce* FindIce(uint32_t id);
    // Held for reading while a packet is handed to a client or session, for
    // writing while the engine's timers run.
    std::shared_mutex& RegistryLock() { return registryLock; }
    icekit::KTimerHeap& Timers() { return timers; }
    // One turn of the worker: the timers due now.
    void PollTimers();

private:
    KGwPJManager() = default;
    ~KGwPJManager() { Shutdown(); }
    static constexpr uint32_t kWorkerTurnMs = 10;
    static constexpr uint32_t kReceivePassMs = 50;

    uint16_t NextId();
    // False once the host stops.
    bool Pause(uint32_t ms);
    void Worker();
    void Receiver();

    std::atomic<bool> started{false};
    // The turns keep real time; the timers they run read the process clock,
    // which tests may make virtual. A member, so that it outlives the
    // threads that the destructor stops.
    rozozi::KMonotonicClock pace;
    std::shared_mutex registryLock;
    std::map<uint32_t, KGwStun*> stuns;
    std::map<uint32_t, KGwIce*> ices;
    uint16_t nextId = 0;
    icekit::KTimerHeap timers;
    std::thread worker;
    std::thread receiver;
    pthread_mutex_t stopLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t stopSignal{};
    bool stopping = false;
};

}  // namespace voip
