#pragma once
// The STUN client of calls, the ICE session of a media line and the
// pjproject host that runs both. Declared for the call record and the
// manager; until the STUN and ICE clients are built every start fails, so
// a command that needs one closes its call as for a failed start.

#include <cstdint>

#include "gw/KGwAddress.h"

namespace voip {

class KGwCall;
class KGwSdpMedia;

class KGwStun {
public:
    enum State : uint32_t { Idle = 0, Running = 1, Succeeded = 2, Failed = 3 };

    explicit KGwStun(KGwCall* call = nullptr) : Call(call) {}
    // Non-zero: no STUN client can be started.
    int Init(int family, bool ownSocket, bool tcp);

    KGwCall* Call;
    uint16_t Id = 0;
    State StunState = Idle;
    bool RequestOutstanding = false;
    KGwAddress ServerAddress;
    KGwAddress LocalAddress;
    KGwAddress MappedAddress;
};

class KGwIce {
public:
    KGwIce(KGwCall* call, KGwSdpMedia* media) : Call(call), Media(media) {}
    // Non-zero: no ICE session can be started.
    int Init(int family);

    KGwCall* Call;
    KGwSdpMedia* Media;
    uint16_t Id = 0;
};

class KGwPJManager {
public:
    static KGwPJManager& Instance();
    // Non-zero: the host could not start.
    int Start();
    // The result of the host's shutdown; 0 when it never ran.
    int Shutdown();

    bool Started() const { return started; }

private:
    KGwPJManager() = default;
    bool started = false;
};

}  // namespace voip
