#pragma once
// Steps that the call commands of the gateway share: reading the command's
// record and finding the call of the envelope's channel in an accepted
// state, each refusal logged with the command's name.

#include <exception>
#include <initializer_list>

#include "ROzozi/KEnvelope.h"
#include "gw/KGwAddress.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "vx9results.h"

namespace voip {

template <typename Record>
bool ReadRecord(const comm::KEnvelope& envelope, Record& record) {
    try {
        envelope.GetPayload(record);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The channel of the envelope; none: "<name> - Invalid channel", 5.
inline int ChannelOf(KGwManager& manager, const comm::KEnvelope& envelope, const char* name,
                     KGwChannel*& channel) {
    channel = manager.GetChannel(envelope.id);
    if (channel)
        return ksSuccess;
    ChannelLog(int(envelope.id)).Notice("%s - Invalid channel", name);
    return ksInvalidParams;
}

// The call on the envelope's channel in one of the accepted states (any
// state for an empty list); the command's result when there is none.
inline int CallOf(KGwManager& manager, const comm::KEnvelope& envelope, const char* name,
                  std::initializer_list<uint32_t> states, KGwCall*& call) {
    const int channelId = int(envelope.id);
    KGwChannel* channel = nullptr;
    if (int refused = ChannelOf(manager, envelope, name, channel))
        return refused;
    call = channel->Call;
    if (!call) {
        ChannelLog(channelId).Notice("%s - Invalid call", name);
        return ksInvalidParams;
    }
    if (states.size() == 0)
        return ksSuccess;
    for (uint32_t state : states)
        if (call->State == state)
            return ksSuccess;
    CallLog(channelId, int(call->UniqueCallId))
        .With("state=%d", int(call->State))
        .Notice("%s - Invalid call state", name);
    return ksInvalidState;
}

// A port for the log lines: 0 when none is given.
inline int PortOf(const KGwAddress& a) { return a.Port == kNoPort ? 0 : int(a.Port); }

// A host:port text that must name both (a STUN server's).
inline bool ServerAddress(const rozozi::kstring& text, KGwAddress& out) {
    return out.SetProxy(text) && !out.Host.empty() && out.Port != kNoPort;
}

using KCommandProcedure = int (*)(KGwManager&, comm::KEnvelope&);

// The procedure as the manager's handler of the code.
inline void BindCommand(KGwManager& manager, unsigned code, KCommandProcedure procedure) {
    manager.SetCommandHandler(
        code, [&manager, procedure](comm::KEnvelope& e) { return procedure(manager, e); });
}

}  // namespace voip
