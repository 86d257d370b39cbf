// The command frame: readiness checks, the manager lock, the handler of
// each code, and the routines that several handlers share.

#include <cstring>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KEnvelope.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "vx9results.h"

namespace voip {

using rozozi::KContextMutex;

namespace {

// RFC 3261 25.1: token = 1*(alphanum / "-" / "." / "!" / "%" / "*" / "_" /
// "+" / "`" / "'" / "~").
bool IsToken(const rozozi::kstring& name) {
    // The loop below would let an empty name through, yet a token needs at least one character.
    if (name.empty())
        return false;
    // The characters are taken as unsigned char because isalnum is undefined for negative values,
    // which bytes above 127 could otherwise give.
    for (unsigned char c : name)
        if (!isalnum(c) && !strchr("-.!%*_+`'~", c))
            return false;
    return true;
}

// A CR or LF would end the header line and let the value start another.
bool IsHeaderValue(const rozozi::kstring& value) {
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the set
    // would end before it.
    return value.find_first_of(rozozi::kstring("\r\n\0", 3)) == rozozi::kstring::npos;
}

}  // namespace

// Codes 18, 19 and UPDATE lie within the handler table but are refused here, so a handler put in
// place for one of them is not reached through SendCommand.
bool KGwManager::IsDispatched(unsigned code) {
    return code != 0 && code <= KGwCmdId::Last && code != 18 && code != 19 &&
           code != KGwCmdId::UPDATE;
}

void KGwManager::SetCommandHandler(unsigned code, CommandHandler handler) {
    // A code beyond the table is ignored without a report; code Last itself still has a slot.
    if (code <= KGwCmdId::Last)
        handlers[code] = std::move(handler);
}

int KGwManager::SendCommand(comm::KEnvelope& envelope) {
    unsigned code = envelope.code;
    // A command's lines name its code before its channel.
    const KLogContext command =
        KLogContext::Fields(GwLog(), "code=%s, channel=%d", CmdId2Text(code), int(envelope.id));
    if (code != KGwCmdId::STUN_MESSAGE_RX)
        command.Trace("VoIP command");
    // RELOAD_CONFIG is let through while the gateway is initialized but not configured; any other
    // code then gets ksNotAvailable, and before initialization RELOAD_CONFIG gets it too.
    if (!Initialized || (!Configured && code != KGwCmdId::RELOAD_CONFIG)) {
        command.With("initialized=%d, configured=%d", Initialized, Configured)
            .Notice("Command received, but gw is not initialized or configured");
        return ksNotAvailable;
    }
    KContextMutex hold(ManagerLock);
    // This must come before RunHandler, which indexes the handler table with the code and makes no
    // range check of its own.
    if (!IsDispatched(code)) {
        GwLog().Warning("Invalid VoIP command %d", code);
        return ksFail;
    }
    return RunHandler(envelope);
}

int KGwManager::RunHandler(comm::KEnvelope& envelope) {
    const CommandHandler& handler = handlers[envelope.code];
    if (handler)
        return handler(envelope);
    ChannelLog(envelope.id).Warning("%s - Command not available", CmdId2Text(envelope.code));
    return ksNotAvailable;
}

int KGwManager::GetCodecParams(KGwCall& call, KGwSdpMedia& media,
                               const std::vector<uint32_t>& codecs, bool reorder) {
    // Codes above kvciLast are dropped before the cast, so the list takes only values within the
    // enum's range. The codecs are appended to whatever the media line already holds.
    for (uint32_t codec : codecs)
        if (codec <= kvciLast)
            media.CustomCodecs.push_back(static_cast<KVoIPCodecIndex>(codec));
    // The call's own codecs serve as fallback when the command named none, or only ones out of
    // range, and the list was empty before.
    if (media.CustomCodecs.empty())
        GetCustomCodecs(call, media);
    if (reorder)
        ReorderCodecs(call, media);
    return ksSuccess;
}

int KGwManager::GetHeaderExtensionParams(KGwCall& call,
                                         const std::vector<rozozi::kstring>& headers) {
    // The headers are gathered in a local map and moved into the call only at the end, so an
    // invalid entry leaves the call's earlier extensions untouched.
    std::map<rozozi::kstring, rozozi::kstring> extensions;
    int position = 0;
    for (const rozozi::kstring& header : headers) {
        // An empty entry ends the list: anything after it is neither checked nor stored.
        if (header.empty())
            break;
        size_t colon = header.find(':');
        ++position;
        // An entry without a colon, or with nothing before it, is skipped but still counted. With
        // "A:1", "bad" and "B C:2", the third fails on the space in its name and is logged as
        // position 3.
        if (colon == rozozi::kstring::npos || colon == 0)
            continue;
        // Nothing is trimmed: "X-Tag: 7" gives the name "X-Tag" and the value " 7", while "X-Tag :
        // 7" is refused because a space is no token character.
        rozozi::kstring name = header.substr(0, colon);
        rozozi::kstring value = header.substr(colon + 1);
        if (!IsToken(name) || !IsHeaderValue(value)) {
            call.Log.With("position=%d", position).Notice("Invalid header extension");
            return ksInvalidParams;
        }
        // When a name comes twice, the later value replaces the earlier one.
        extensions[name] = value;
    }
    call.HeaderExtensionsOut = std::move(extensions);
    return ksSuccess;
}

void KGwManager::OnCallTimer(KGwCall& call, KCallTimer kind) {
    switch (kind) {
        case CALL_TIMER_CLOSE_AFTER_TRANSFER:
            Stack().CallTransferProcess(&call, 0, nullptr, nullptr);
            break;
        case CALL_TIMER_WAIT_TRANSFER_ACCEPT:
            call.Log.Notice("CALL_TIMER_WAIT_TRANSFER_ACCEPT callback");
            Stack().CallTransferProcess(&call, 1, nullptr, nullptr);
            break;
        case CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE: {
            call.Log.Notice("CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE callback");
            // The command addresses the call by its channel, so without one there is nothing to
            // refuse and the timer ends here.
            KGwChannel* channel = GetChannel(call);
            if (!channel)
                break;
            // The application's refusal: accept flag 0.
            rozozi::KPlainData<uint8_t> refuse(0);
            comm::KEnvelope envelope(1, KGwCmdId::SDP_UPDATED_RESPONSE, 0xFFFFFFFF, channel->Id,
                                     refuse);
            // The refusal takes the same way as an answer from the application, with the readiness
            // checks, the manager lock and the registered handler. Its result is not looked at.
            SendCommand(envelope);
            break;
        }
        case CALL_TIMER_RESET_CHANNEL:
            call.Log.Notice("CALL_TIMER_RESET_CHANNEL callback");
            Stack().CallTransferProcess(&call, 3, nullptr, nullptr);
            break;
    }
}

}  // namespace voip
