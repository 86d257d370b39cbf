// The VoIP channel's in-call commands: the entry points the SIP device puts
// into its command table, and the gateway commands they send for the call.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/Mixer/KRowHandlers.h"

namespace {

// API command codes of the in-call commands.
enum KInCallCommand : int {
    kCmAttendedTransferCall = 32,
    kCmUnattendedTransferCall = 33,
    kCmAcceptTransferCall = 34,
    kCmCallHoldStart = 36,
    kCmCallHoldStop = 37,
    kCmAssociateSipChannel = 38,
    kCmSdpUpdate = 182,
    kCmSipMessage = 184,
};

// API global parameter 5: offered SIP calls wait to be associated with a
// channel by the application.
constexpr int kAssociateParameter = 5;

char* TextOf(const VX9_COMMAND* command) { return static_cast<char*>(command->Params); }

// A call id as the application writes it: decimal digits only, within 32 bits.
bool ReadCallId(const char* text, uint32_t& value) {
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || read > 0xFFFFFFFFull)
        return false;
    value = uint32_t(read);
    return true;
}

template <int32_t (KVoIPChannel::*Operation)()>
int Bare(const KChannelRef& channel, VX9_COMMAND*) {
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    return (voip.operator->()->*Operation)();
}

}  // namespace

int KVoIPChannel::CmdAssociateChannel(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    if (!TextOf(command))
        return ksFail;
    KAssociateChannelParams params(TextOf(command));
    return voip->AssociateChannel(&params);
}

int KVoIPChannel::CmdAcceptTransferCall(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::AcceptTransferCall>(channel, command);
}
int KVoIPChannel::CmdCallHoldStart(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::CallHoldStart>(channel, command);
}
int KVoIPChannel::CmdCallHoldStop(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::CallHoldStop>(channel, command);
}
int KVoIPChannel::CmdSdpUpdate(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::SdpUpdate>(channel, command);
}

int KVoIPChannel::CmdSipMessage(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    char none[1] = "";
    KSipMessageParams params(TextOf(command) ? TextOf(command) : none);
    return voip->Message(&params);
}

void KVoIPChannel::BindInCallCommands(KDevice& device) {
    using rowhandlers::ChannelCommandRow;
    const struct {
        int code;
        KDefHandler handler;
    } rows[] = {
        {kCmAssociateSipChannel, ChannelCommandRow<&KVoIPChannel::CmdAssociateChannel>()},
        {kCmAcceptTransferCall, ChannelCommandRow<&KVoIPChannel::CmdAcceptTransferCall>()},
        {kCmAttendedTransferCall, ChannelCommandRow<&KVoIPChannel::CmdAttendedTransferCall>()},
        {kCmUnattendedTransferCall, ChannelCommandRow<&KVoIPChannel::CmdUnattendedTransferCall>()},
        {kCmCallHoldStart, ChannelCommandRow<&KVoIPChannel::CmdCallHoldStart>()},
        {kCmCallHoldStop, ChannelCommandRow<&KVoIPChannel::CmdCallHoldStop>()},
        {kCmSdpUpdate, ChannelCommandRow<&KVoIPChannel::CmdSdpUpdate>()},
        {kCmSipMessage, ChannelCommandRow<&KVoIPChannel::CmdSipMessage>()},
    };
    for (const auto& row : rows)
        if (device.GetCmdDef(row.code))
            device.InitCmdDef(row.code, row.handler);
}

int32_t KVoIPChannel::AssociateChannel(KAssociateChannelParams* params) {
    if (!GlobalParameters[kAssociateParameter] || GetCurrentCallStatus() != kcsFree)
        return ksInvalidState;
    // Read strictly: a text that is no number names no call (not call 0).
    uint32_t callId = 0;
    if (!ReadCallId(params->ValueOf("call_id"), callId))
        return ksInvalidParams;
    return SendCommand(voip::KGwCmdId::ASSOCIATE_SIP_CHANNEL, rozozi::KPlainData<uint32_t>(callId));
}

int32_t KVoIPChannel::AcceptTransferCall() {
    return InCall() ? SendCommand(voip::KGwCmdId::ACCEPT_TRANSFER_CALL) : ksInvalidState;
}
int32_t KVoIPChannel::CallHoldStart() {
    return InCall() ? SendCommand(voip::KGwCmdId::CALL_HOLD_START) : ksInvalidState;
}
int32_t KVoIPChannel::CallHoldStop() {
    return InCall() ? SendCommand(voip::KGwCmdId::CALL_HOLD_STOP) : ksInvalidState;
}
int32_t KVoIPChannel::SdpUpdate() {
    return InCall() ? SendCommand(voip::KGwCmdId::SDP_UPDATE) : ksInvalidState;
}

bool KVoIPChannel::UnescapedMessage(const char* text, rozozi::kstring& out) {
    std::string unescaped;
    for (const char* c = text; *c; ++c) {
        if (*c == '\\') {
            if (c[1] != '\\' && c[1] != '"')
                return false;
            ++c;
        }
        unescaped += *c;
    }
    out = unescaped;
    return true;
}

int32_t KVoIPChannel::Message(KSipMessageParams* params) {
    if (!InCall())
        return ksInvalidState;
    const char* data = params->ValueOf("data");
    voip::KVoIPMessageMsg message;
    if (!data || strlen(data) > MessageCapacity || !UnescapedMessage(data, message.data))
        return ksInvalidParams;
    return SendCommand(voip::KGwCmdId::MESSAGE, message);
}
