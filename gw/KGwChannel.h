#pragma once
// A gateway channel: the slot through which an application's VoIP or
// interconnection channel reaches a gateway call. The free flags of all
// channels are guarded by one allocation mutex, because the SIP layer takes
// free channels for incoming calls from its own threads.

#include <array>
#include <cstdint>

#include "ROzozi/KThreadMutex.h"

namespace voip {

class KGwCall;

class KGwChannel {
public:
    KGwChannel(uint32_t id, bool interconnection) : Id(id), Interconnection(interconnection) {}
    KGwChannel(const KGwChannel&) = delete;
    KGwChannel& operator=(const KGwChannel&) = delete;

    static rozozi::KThreadMutex ChannelAllocationMutex;

    // True when the channel was free and is now reserved.
    bool Reserve();
    // Binds a call (copying its connection's transaction counters), or with
    // null unbinds it and frees the channel.
    void SetCall(KGwCall* call);
    // Free, not locked for incoming calls and without a call.
    bool IsFreeForIncoming() const { return Free && !IncomingLocked && !Call; }

    // The first free channel of the pool, reserved; null when none.
    static KGwChannel* GetFreeChannel(bool interconnection);
    static bool HasFreeChannel(bool interconnection);

    uint32_t Id;
    KGwCall* Call = nullptr;
    bool Free = true;
    bool Available = true;
    bool IncomingLocked = false;
    bool Interconnection;
    std::array<uint16_t, 10> Counters{};
};

}  // namespace voip
