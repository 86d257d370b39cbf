#include "VX9/Channels/Commands/KChannelCommands.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Behaviours/KDtmfBehavior.h"
#include "VX9/Channels/Behaviours/KSeizeBehavior.h"
#include "VX9/Channels/Commands/KChannelMediaServer.h"
#include "VX9/Channels/Commands/KHmpChannelMessages.h"
#include "VX9/Channels/Commands/KParsedParams.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

namespace {

enum KCommandCode : int32_t {
    CmSeize = 1,
    CmSyncSeize = 2,
    CmDialDtmf = 4,
    CmDisconnect = 5,
    CmConnect = 6,
    CmPreConnect = 7,
    CmMakeCall = 13,
    CmRingBack = 14,
    CmLockIncoming = 16,
    CmUnlockIncoming = 17,
    CmLockOutgoing = 18,
    CmUnlockOutgoing = 19,
    CmFlash = 54,
    CmClearSwitch = 97,
    CmSwitch = 163,
    CmHmpEnableDetection = 164,
    CmHmpDisableDetection = 165,
    CmSendDtmf = 209,
    CmClearChannelStats = 247,
};

// Slots of the parameter classes.
constexpr int DestAddrSlot = 0, OrigAddrSlot = 1, AnswerTimeoutSlot = 88;
constexpr int SwitchDeviceSlot = 0, SwitchChannelSlot = 1, SwitchEnableSlot = 2,
              SwitchBridgeSlot = 3;

std::mutex lookupLock;
KChannelCommands::DeviceSerialLookup installedLookup;

uint32_t SerialOfDevice(uint32_t device) {
    KChannelCommands::DeviceSerialLookup lookup;
    {
        std::lock_guard<std::mutex> hold(lookupLock);
        lookup = installedLookup;
    }
    if (lookup)
        return lookup(device);
    if (!DeviceManager)
        throw KBaseException("Invalid device %u", device);
    return static_cast<uint32_t>(DeviceManager->GetDevice(device)->GetSerial());
}

const char* TextOf(VX9_COMMAND* command) {
    return static_cast<const char*>(command->Params);
}

// An unsigned number as the parameter readers take it; `otherwise` when the
// text holds none.
uint32_t UnsignedOf(const char* text, uint32_t otherwise) {
    char* end = nullptr;
    errno = 0;
    unsigned long value = strtoul(text, &end, 0);
    if (end == text || errno == ERANGE || value > UINT32_MAX)
        return otherwise;
    return static_cast<uint32_t>(value);
}

// Runs one call-control operation over its parsed parameters: a malformed
// text, a missing operation or any other failure of the library answers 5
// with a Warning naming the command.
template <typename Params, typename Operation>
int CallControl(KCommandChannel& channel, const char* name, VX9_COMMAND* command,
                Operation operation) {
    try {
        KParsedParams<Params> params(TextOf(command));
        return operation(params.get());
    } catch (const KBaseException& e) {
        channel.Log(klWarning, "%s: %s", name, e.what());
        return ksInvalidParams;
    }
}

// The answer timeout of CM_MAKE_CALL: 0 when not given, -1 when refused.
int64_t AnswerTimeoutOf(const char* text) {
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < 1 || value > INT32_MAX)
        return -1;
    return value;
}

}  // namespace

const KChannelCommands::Binding KChannelCommands::Bindings[BindingCount] = {
    {CmSeize, "CM_SEIZE", &KChannelCommands::CmdSeize},
    {CmSyncSeize, "CM_SYNC_SEIZE", &KChannelCommands::CmdSyncSeize},
    {CmDialDtmf, "CM_DIAL_DTMF", &KChannelCommands::CmdDialDtmf},
    {CmDisconnect, "CM_DISCONNECT", &KChannelCommands::CmdDisconnect},
    {CmConnect, "CM_CONNECT", &KChannelCommands::CmdConnect},
    {CmPreConnect, "CM_PRE_CONNECT", &KChannelCommands::CmdPreConnect},
    {CmMakeCall, "CM_MAKE_CALL", &KChannelCommands::CmdMakeCall},
    {CmRingBack, "CM_RINGBACK", &KChannelCommands::CmdRingBack},
    {CmLockIncoming, "CM_LOCK_INCOMING", &KChannelCommands::CmdLock},
    {CmUnlockIncoming, "CM_UNLOCK_INCOMING", &KChannelCommands::CmdLock},
    {CmLockOutgoing, "CM_LOCK_OUTGOING", &KChannelCommands::CmdLock},
    {CmUnlockOutgoing, "CM_UNLOCK_OUTGOING", &KChannelCommands::CmdLock},
    {CmFlash, "CM_FLASH", &KChannelCommands::CmdFlash},
    {CmClearSwitch, "CM_CLEAR_SWITCH", &KChannelCommands::CmdClearSwitch},
    {CmSwitch, "CM_SWITCH", &KChannelCommands::CmdSwitch},
    {CmHmpEnableDetection, "CM_HMP_ENABLE_DETECTION", &KChannelCommands::CmdHmpDetection},
    {CmHmpDisableDetection, "CM_HMP_DISABLE_DETECTION", &KChannelCommands::CmdHmpDetection},
    {CmSendDtmf, "CM_SEND_DTMF", &KChannelCommands::CmdSendDtmf},
    {CmClearChannelStats, "CM_CLEAR_CHANNEL_STATS", &KChannelCommands::ClearCallStats},
};

const KChannelCommands::Binding* KChannelCommands::Find(int32_t code) {
    for (const Binding& binding : Bindings)
        if (binding.code == code)
            return &binding;
    return nullptr;
}

void KChannelCommands::SetDeviceSerialLookup(DeviceSerialLookup lookup) {
    std::lock_guard<std::mutex> hold(lookupLock);
    installedLookup = std::move(lookup);
}

int KChannelCommands::TestDtmf(const char* digits) {
    if (!digits || !*digits)
        return ksInvalidParams;
    for (const char* p = digits; *p; ++p) {
        char c = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        if (!isdigit(static_cast<unsigned char>(c)) && c != '*' && c != '#' && (c < 'A' || c > 'D'))
            return ksInvalidParams;
    }
    return ksSuccess;
}

int KChannelCommands::DialDtmf(KCommandChannel& channel, const char* digits) {
    if (TestDtmf(digits) != ksSuccess)
        return ksInvalidParams;
    return channel.GetDtmfBehavior().DialDtmf(digits);
}

int KChannelCommands::DialDtmf(KCommandChannel& channel, const rozozi::kstring& digits,
                               uint32_t toneMs, uint32_t pauseMs) {
    if (TestDtmf(digits.c_str()) != ksSuccess)
        return ksInvalidParams;
    return channel.GetDtmfBehavior().DialDtmf(digits, toneMs, pauseMs);
}

int KChannelCommands::Seize(KCommandChannel& channel, const char* data) {
    channel.GetSeizeBehavior().Seize(data);
    return ksSuccess;
}

int KChannelCommands::SyncSeize(KCommandChannel& channel, const char* data) {
    return channel.GetSeizeBehavior().SyncSeize(data);
}

int KChannelCommands::CmdSeize(KCommandChannel& channel, VX9_COMMAND* command) {
    const char* text = TextOf(command);
    return Seize(channel, text ? text : "");
}

int KChannelCommands::CmdSyncSeize(KCommandChannel& channel, VX9_COMMAND* command) {
    const char* text = TextOf(command);
    return SyncSeize(channel, text ? text : "");
}

int KChannelCommands::CmdDialDtmf(KCommandChannel& channel, VX9_COMMAND* command) {
    return DialDtmf(channel, TextOf(command));
}

int KChannelCommands::CmdSendDtmf(KCommandChannel& channel, VX9_COMMAND* command) {
    const char* text = TextOf(command);
    if (!text || !*text) {
        channel.Log(klWarning, "CM_SEND_DTMF: no digit given");
        return ksInvalidParams;
    }
    return channel.GetDtmfBehavior().SendDtmf(text[0]);
}

int KChannelCommands::CmdConnect(KCommandChannel& channel, VX9_COMMAND* command) {
    return CallControl<KConnectParams>(channel, "CM_CONNECT", command,
                                       [&](KConnectParams* p) { return channel.Connect(p); });
}

int KChannelCommands::CmdPreConnect(KCommandChannel& channel, VX9_COMMAND* command) {
    return CallControl<KPreConnectParams>(
        channel, "CM_PRE_CONNECT", command,
        [&](KPreConnectParams* p) { return channel.PreConnect(p); });
}

int KChannelCommands::CmdRingBack(KCommandChannel& channel, VX9_COMMAND* command) {
    return CallControl<KRingBackParams>(channel, "CM_RINGBACK", command,
                                        [&](KRingBackParams* p) { return channel.RingBack(p); });
}

int KChannelCommands::CmdDisconnect(KCommandChannel& channel, VX9_COMMAND* command) {
    if (KDoubleAnswerBehavior* doubleAnswer = channel.GetDoubleAnswerBehavior())
        doubleAnswer->Stop();
    return CallControl<KDisconnectParams>(
        channel, "CM_DISCONNECT", command,
        [&](KDisconnectParams* p) { return channel.Disconnect(p); });
}

int KChannelCommands::CmdMakeCall(KCommandChannel& channel, VX9_COMMAND* command) {
    return CallControl<KMakeCallParams>(
        channel, "CM_MAKE_CALL", command, [&](KMakeCallParams* params) {
            int64_t answerTimeout = AnswerTimeoutOf(params->Value(AnswerTimeoutSlot));
            if (answerTimeout < 0) {
                channel.Log(klWarning, "CM_MAKE_CALL: invalid answer_timeout [%s]",
                            params->Value(AnswerTimeoutSlot));
                return static_cast<int>(ksInvalidParams);
            }
            int result = channel.MakeCall(params);
            if (result != ksSuccess)
                return result;
            if (answerTimeout > 0)
                channel.StartTimer(static_cast<uint32_t>(answerTimeout));
            if (const char* dest = params->Value(DestAddrSlot))
                channel.SetDestinationAddress(dest);
            if (const char* orig = params->Value(OrigAddrSlot))
                channel.SetOriginAddress(orig);
            return result;
        });
}

int KChannelCommands::CmdLock(KCommandChannel& channel, VX9_COMMAND* command) {
    switch (command->Code) {
        case CmLockIncoming:
        case CmLockOutgoing:
            return channel.Lock(command->Code);
        case CmUnlockIncoming:
        case CmUnlockOutgoing:
            return channel.Unlock(command->Code);
    }
    return ksInvalidParams;
}

int KChannelCommands::CmdFlash(KCommandChannel& channel, VX9_COMMAND*) {
    return channel.Flash();
}

int KChannelCommands::CmdHmpDetection(KCommandChannel& channel, VX9_COMMAND* command) {
    return channel.HmpDetection(command->Code == CmHmpEnableDetection);
}

int KChannelCommands::ClearCallStats(KCommandChannel& channel, VX9_COMMAND*) {
    channel.ClearCallStats();
    return ksSuccess;
}

int KChannelCommands::CmdClearSwitch(KCommandChannel& channel, VX9_COMMAND*) {
    int result = KChannelMediaServer::HmpCmd(channel, hmp::kcmClearSwitch);
    if (result != ksSuccess)
        channel.Log(klWarning, "Could not clear HMP switch");
    return result;
}

int KChannelCommands::CmdSwitch(KCommandChannel& channel, VX9_COMMAND* command) {
    hmp::KSwitchMsgData request;
    try {
        KParsedParams<ZAruSwitchParams> params(TextOf(command));
        const char* device = params->Value(SwitchDeviceSlot);
        if (!device) {
            channel.Log(klWarning, "CM_SWITCH: no device given");
            return ksInvalidParams;
        }
        try {
            request.device = SerialOfDevice(UnsignedOf(device, 2147483647u));
        } catch (const std::exception& e) {
            channel.Log(klWarning, "CM_SWITCH: %s", e.what());
            return ksInvalidParams;
        }
        const char* target = params->Value(SwitchChannelSlot);
        if (!target || !params->Value(SwitchEnableSlot)) {
            channel.Log(klWarning, "CM_SWITCH: %s missing", target ? "enable" : "channel");
            return ksInvalidParams;
        }
        request.channel = UnsignedOf(target, 0);
        request.enable = params->GetValueBool(SwitchEnableSlot, false) ? 1 : 0;
        request.bridgeMode =
            params->Value(SwitchBridgeSlot) && params->IsValueTrue(SwitchBridgeSlot);
    } catch (const KParserException& e) {
        channel.Log(klWarning, "Invalid params CM_SWITCH [%s]", e.what());
        return ksInvalidParams;
    }
    return KChannelMediaServer::HmpCmd(channel, hmp::kcmSwitch, request);
}
