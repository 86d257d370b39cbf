#pragma once
// The STUN client of calls and the host that runs it and the ICE sessions
// (KGwIce.h), with the registries by which asynchronous work finds them
// again. Until the STUN client and the ICE engine are built every start
// fails, so a command that needs one closes its call as for a failed start.

#include <cstdint>
#include <map>
#include <shared_mutex>

#include "gw/KGwAddress.h"
#include "gw/KGwIce.h"

namespace voip {

class KGwCall;
class KGwSdpMedia;

class KGwStun {
public:
    enum State : uint32_t { Idle = 0, Running = 1, Succeeded = 2, Failed = 3 };

    explicit KGwStun(KGwCall* call = nullptr) : Call(call) {}
    enum Timer : uint32_t { REFRESH_TIMER = 0 };

    // Non-zero: no STUN client can be started.
    int Init(int family, bool ownSocket, bool tcp);
    // Whether the client's STUN session exists; none before Init succeeds.
    bool SessionOpen() const { return Open; }
    bool TimerRunning(Timer timer) const { return timer == REFRESH_TIMER && RefreshRunning; }
    void StopTimer(Timer timer);
    // A Binding response for the outstanding request; none is outstanding
    // without a session.
    void StunMessageReceived(const rozozi::kstring& host, uint16_t port, const uint8_t* data,
                             uint16_t length);

    KGwCall* Call;
    uint16_t Id = 0;
    State StunState = Idle;
    bool RequestOutstanding = false;
    KGwAddress ServerAddress;
    KGwAddress LocalAddress;
    KGwAddress MappedAddress;
    bool Open = false;
    bool RefreshRunning = false;
    uint32_t Received = 0;
};

class KGwPJManager {
public:
    static KGwPJManager& Instance();
    // Non-zero: the host could not start.
    int Start();
    // The result of the host's shutdown; 0 when it never ran.
    int Shutdown();

    bool Started() const { return started; }

    // The registries of STUN clients and ICE sessions: asynchronous work
    // keeps an id and finds the object again, so work for an object that
    // is gone is dropped. Registering assigns the id.
    void StunCreated(KGwStun* stun);
    void StunRemoved(KGwStun* stun);
    void IceCreated(KGwIce* ice);
    void IceRemoved(KGwIce* ice);
    KGwStun* FindStun(uint32_t id);
    KGwIce* FindIce(uint32_t id);
    // Held for reading while a packet is handed to a client or session.
    std::shared_mutex& RegistryLock() { return registryLock; }

private:
    KGwPJManager() = default;
    uint16_t NextId();

    bool started = false;
    std::shared_mutex registryLock;
    std::map<uint32_t, KGwStun*> stuns;
    std::map<uint32_t, KGwIce*> ices;
    uint16_t nextId = 0;
};

}  // namespace voip
