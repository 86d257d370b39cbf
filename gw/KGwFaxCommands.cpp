// T.38 switching and the fax commands: the re-INVITEs that move a
// connected call's media line to T.38 over UDPTL (or to plain G.711), the
// answer to the far end's T.38 offer, and the fax parameters the media
// server reads from the line. The fax data itself is the media server's.

#include "gw/KGwCommandSteps.h"
#include "gw/KGwSdp.h"
#include "vx9results.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace voip {

namespace {

constexpr size_t kFilesPerTransmission = 10;
constexpr uint32_t kNoSavedProfile = kMediaProfileNone;

using S = KGwT38State;

struct KFaxCall {
    KGwCall* call = nullptr;
    KGwSdpMedia* media = nullptr;
    // The lines of the command's call, once it is found.
    KLogContext log = ChannelLog(-1);
    KGwT38State& T38State() const { return call->Sdp->T38State; }
};

// The common start: a connected call with SDP state, the command's T.38
// state check, the fax media line.
template <typename StateCheck>
int FaxCall(KGwManager& manager, comm::KEnvelope& envelope, const char* name, KFaxCall& fax,
            StateCheck check) {
    if (int refused = CallOf(manager, envelope, name,
                             {CALL_STATE_OUTGOING_CONNECTED, CALL_STATE_INCOMING_CONNECTED},
                             fax.call))
        return refused;
    fax.log = CallLog(int(envelope.id), int(fax.call->UniqueCallId));
    if (!fax.call->Sdp) {
        fax.log.Notice("%s - Failed to get SDP", name);
        return ksFail;
    }
    const KGwT38State state = fax.T38State();
    if (!check(state)) {
        fax.log.With("state=%d", int(state)).Notice("%s - Invalid T.38 state", name);
        return ksInvalidState;
    }
    fax.media = fax.call->Sdp->CurrentMedia();
    if (!fax.media) {
        fax.log.Notice("%s - Failed to get SDP media", name);
        return ksFail;
    }
    return ksSuccess;
}

int InvalidProfile(const char* name, const KFaxCall& fax) {
    fax.log.With("profile=%d", int(fax.media->MediaProfile))
        .Notice("%s - Invalid media profile", name);
    return ksInvalidState;
}

// A state that waits for the far end's offer has the line in T.38 already;
// the others must not.
int CheckStateAndProfile(const char* name, const KFaxCall& fax, KGwT38State offeredState) {
    const bool t38 = fax.media->MediaProfile == kMediaProfileT38;
    const KGwT38State state = fax.T38State();
    if ((state == offeredState) == t38)
        return ksSuccess;
    fax.log.With("state=%d, profile=%d", int(state), int(fax.media->MediaProfile))
        .Notice("%s - Invalid T.38 state and media profile", name);
    return ksInvalidState;
}

// The line moves to T.38 and sends and receives.
void ToT38(KGwSdpMedia& media) {
    media.SavedMediaProfile = media.MediaProfile;
    media.MediaProfile = kMediaProfileT38;
    media.PreviousMediaMode = media.MediaMode;
    media.MediaMode = kgmmSendRecv;
}

// The line stays audio, with exactly G.711 A-law then µ-law.
void ToG711(KGwSdpMedia& media) {
    media.PreviousMediaMode = media.MediaMode;
    media.MediaMode = kgmmSendRecv;
    media.T38.SavedCodecs = std::move(media.CustomCodecs);
    media.CustomCodecs = {kvciG711A, kvciG711U};
}

// SWITCH_TO_T38 (15).
int SwitchToT38(KGwManager& manager, comm::KEnvelope& envelope) {
    const char* name = "SWITCH_TO_T38";
    KFaxCall fax;
    if (int refused = FaxCall(manager, envelope, name, fax,
                              [](KGwT38State state) { return state == S::None; }))
        return refused;
    if (fax.media->MediaProfile == kMediaProfileT38)
        return InvalidProfile(name, fax);
    KVoIPSwitchToT38Msg record;
    ReadRecord(envelope, record);
    ToT38(*fax.media);
    fax.media->T38.G711Fallback = record.fallback_g711;
    fax.T38State() = S::Switching;
    fax.log.With("fallback_g711=%s", record.fallback_g711 ? "true" : "false")
        .Trace("SWITCH_TO_T38");
    return manager.Stack().SendInviteRequest(*fax.call, KGwCmdId::SWITCH_TO_T38, nullptr);
}

// SWITCH_TO_T38_RESPONSE (25): the far end's pending T.38 re-INVITE is
// answered.
int SwitchToT38Response(KGwManager& manager, comm::KEnvelope& envelope) {
    const char* name = "SWITCH_TO_T38_RESPONSE";
    KFaxCall fax;
    if (int refused = FaxCall(manager, envelope, name, fax,
                              [](KGwT38State state) { return state == S::Offered; }))
        return refused;
    KGwSdpMedia& media = *fax.media;
    if (media.MediaProfile != kMediaProfileT38)
        return InvalidProfile(name, fax);
    KVoIPSwitchToT38ResponseMsg record;
    ReadRecord(envelope, record);
    if (record.accept) {
        media.MediaMode = kgmmSendRecv;
        media.T38.G711Fallback = false;
        fax.T38State() = S::InUse;
        fax.log.Trace("SWITCH_TO_T38_RESPONSE - Accept");
        return manager.Stack().SendInviteResult(*fax.call, 200, true, true);
    }
    if (media.SavedMediaProfile != kNoSavedProfile) {
        media.MediaProfile = media.SavedMediaProfile;
        media.SavedMediaProfile = kNoSavedProfile;
    }
    if (media.PreviousMediaMode != kgmmNotSet) {
        media.MediaMode = media.PreviousMediaMode;
        media.PreviousMediaMode = kgmmNotSet;
    }
    fax.T38State() = S::None;
    fax.log.Trace("SWITCH_TO_T38_RESPONSE - Reject");
    return manager.Stack().SendInviteResult(*fax.call, 488, true, false);
}

bool NoneOrOffered(KGwT38State state) {
    return state == S::None || state == S::Offered;
}

// The T.38 and G.711 flags of START_FAX_TX and START_FAX_RX; 0 when usable.
int CheckFlags(const char* name, const KFaxCall& fax, bool t38, bool g711) {
    if (!t38 && !g711) {
        fax.log.Notice("%s - Invalid T.38 and fallback parameters", name);
        return ksInvalidParams;
    }
    if (!t38 && fax.T38State() != S::None) {
        fax.log.With("state=%d", int(fax.T38State()))
            .Notice("%s - Invalid T.38 state for fallback", name);
        return ksInvalidState;
    }
    return ksSuccess;
}

// The start of START_FAX_TX and START_FAX_RX: the call, the line, the
// record and its flags; 0 when the command goes on.
template <typename Record>
int StartFax(KGwManager& manager, comm::KEnvelope& envelope, const char* name, KFaxCall& fax,
             Record& record) {
    if (int refused = FaxCall(manager, envelope, name, fax, &NoneOrOffered))
        return refused;
    if (int refused = CheckStateAndProfile(name, fax, S::Offered))
        return refused;
    ReadRecord(envelope, record);
    return CheckFlags(name, fax, record.t38_enabled, record.g711_enabled);
}

// START_FAX_TX (26): the transmission waits for its files.
int StartFaxTx(KGwManager& manager, comm::KEnvelope& envelope) {
    KFaxCall fax;
    KVoIPStartFaxTxMsg record;
    if (int refused = StartFax(manager, envelope, "START_FAX_TX", fax, record))
        return refused;
    KGwT38Parameters& t38 = fax.media->T38;
    t38.T38Enabled = record.t38_enabled;
    t38.FaxIdentity = record.orig_addr;
    t38.FaxRate = record.rate;
    t38.FaxHeader = record.header_text;
    t38.FilesToSend.clear();
    if (fax.T38State() == S::None) {
        t38.G711Fallback = record.g711_enabled;
        fax.T38State() = S::TxPrepared;
    } else {
        t38.G711Fallback = false;
        fax.T38State() = S::TxPreparedOffered;
    }
    fax.log.Trace("START_FAX_TX");
    return ksSuccess;
}

// ADD_FAX_FILE (28): the last file (or the tenth) starts the transmission.
int AddFaxFile(KGwManager& manager, comm::KEnvelope& envelope) {
    const char* name = "ADD_FAX_FILE";
    KFaxCall fax;
    if (int refused = FaxCall(manager, envelope, name, fax, [](KGwT38State state) {
            return state == S::TxPrepared || state == S::TxPreparedOffered;
        }))
        return refused;
    if (int refused = CheckStateAndProfile(name, fax, S::TxPreparedOffered))
        return refused;
    KVoIPAddFaxFileMsg record;
    ReadRecord(envelope, record);
    KGwSdpMedia& media = *fax.media;
    media.T38.FilesToSend.push_back(record.file_name);
    if (!record.last && media.T38.FilesToSend.size() < kFilesPerTransmission) {
        fax.log.Trace("ADD_FAX_FILE - Not last");
        return ksSuccess;
    }
    KGwSipStack& stack = manager.Stack();
    const KGwT38State state = fax.T38State();
    if (state == S::TxPrepared && media.T38.T38Enabled) {
        ToT38(media);
        fax.T38State() = S::TxSwitching;
        fax.log.Trace("ADD_FAX_FILE - T.38");
        return stack.SendInviteRequest(*fax.call, KGwCmdId::ADD_FAX_FILE, nullptr);
    }
    if (state == S::TxPrepared && media.T38.G711Fallback) {
        ToG711(media);
        fax.T38State() = S::TxFallback;
        fax.log.Trace("ADD_FAX_FILE - Fallback");
        return stack.SendInviteRequest(*fax.call, KGwCmdId::Code(0), nullptr);
    }
    if (state == S::TxPreparedOffered) {
        media.MediaMode = kgmmSendRecv;
        fax.T38State() = S::TxInUse;
        fax.log.Trace("ADD_FAX_FILE - T.38 answer");
        return stack.SendInviteResult(*fax.call, 200, true, true);
    }
    fax.log.Notice("ADD_FAX_FILE - Unknown error");
    return ksFail;
}

// START_FAX_RX (29).
int StartFaxRx(KGwManager& manager, comm::KEnvelope& envelope) {
    KFaxCall fax;
    KVoIPStartFaxRxMsg record;
    if (int refused = StartFax(manager, envelope, "START_FAX_RX", fax, record))
        return refused;
    KGwSdpMedia& media = *fax.media;
    media.T38.FaxIdentity = record.orig_addr;
    media.T38.ReceiveFile = record.file_name;
    KGwSipStack& stack = manager.Stack();
    const KGwT38State state = fax.T38State();
    if (state == S::None && record.t38_enabled) {
        fax.T38State() = S::RxSwitching;
        ToT38(media);
        media.T38.G711Fallback = record.g711_enabled;
        fax.log.Trace("START_FAX_RX - T.38");
        return stack.SendInviteRequest(*fax.call, KGwCmdId::START_FAX_RX, nullptr);
    }
    if (state == S::None) {
        ToG711(media);
        media.T38.G711Fallback = true;
        fax.T38State() = S::RxFallback;
        fax.log.Trace("START_FAX_RX - Fallback");
        return stack.SendInviteRequest(*fax.call, KGwCmdId::Code(0), nullptr);
    }
    if (state == S::Offered) {
        media.MediaMode = kgmmSendRecv;
        media.T38.G711Fallback = false;
        fax.T38State() = S::RxInUse;
        fax.log.Trace("START_FAX_RX - T.38 answer");
        return stack.SendInviteResult(*fax.call, 200, true, true);
    }
    fax.log.Notice("START_FAX_RX - Unknown error");
    return ksFail;
}

// STOP_FAX_TX (27) and STOP_FAX_RX (30): the gateway does not offer them.
int NotAvailable(const char* name, const comm::KEnvelope& envelope) {
    ChannelLog(int(envelope.id)).Notice("%s - Not available", name);
    return ksNotAvailable;
}

}  // namespace

void KGwManager::SetFaxCommandHandlers() {
    auto bind = [this](unsigned code, KCommandProcedure procedure) {
        BindCommand(*this, code, procedure);
    };
    bind(KGwCmdId::SWITCH_TO_T38, &SwitchToT38);
    bind(KGwCmdId::SWITCH_TO_T38_RESPONSE, &SwitchToT38Response);
    bind(KGwCmdId::START_FAX_TX, &StartFaxTx);
    bind(KGwCmdId::ADD_FAX_FILE, &AddFaxFile);
    bind(KGwCmdId::START_FAX_RX, &StartFaxRx);
    SetCommandHandler(KGwCmdId::STOP_FAX_TX,
                      [](comm::KEnvelope& e) { return NotAvailable("STOP_FAX_TX", e); });
    SetCommandHandler(KGwCmdId::STOP_FAX_RX,
                      [](comm::KEnvelope& e) { return NotAvailable("STOP_FAX_RX", e); });
}

}  // namespace voip
