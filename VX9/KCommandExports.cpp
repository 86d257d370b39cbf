// The command entry of the API: vx9SendCommand runs the API-level commands
// itself and hands every other one to the addressed device;
// vx9SendRawCommand writes raw bytes to one interface of a board or module.

#include <exception>

#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "VX9/HWTHandler.h"
#include "VX9/KApi.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KAppCmdMonitor.h"
#include "VX9/KCommandParams.h"
#include "VX9/KExportFailure.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Neighbours/KApiServices.h"

namespace {

constexpr int kEvPingAnswer = 4098;
constexpr int kMaxRawCommandSize = 255;

KLogger& ApiLog() {
    return Monitor->ApiLog();
}

KApiVoIPHandler& VoIP() {
    if (!VoIPHandler)
        throw KNotImplementedException("No VoIP handler");
    return *VoIPHandler;
}

int SipRegister(VX9_COMMAND* c) {
    return VoIP().CmdSipRegister(c);
}
int CancelSipCall(VX9_COMMAND* c) {
    return VoIP().CmdCancelCall(c);
}
int SipMessageSummary(VX9_COMMAND* c) {
    return VoIP().CmdSipMessageSummary(c);
}
int SipOptions(VX9_COMMAND* c) {
    return VoIP().CmdSipOptions(c);
}
int SipRegisterResponse(VX9_COMMAND* c) {
    return VoIP().CmdSipRegisterResponse(c);
}

int Sevrano(VX9_COMMAND* c) {
    return Devices().SevranoCommand(c);
}

int CheckSevrano(VX9_COMMAND*) {
    Devices().NotifySevranoStatus();
    return ksSuccess;
}

int Watchdog(VX9_COMMAND* c) {
    if (!WDLib || !WatchDogHandler)
        return ksNotAvailable;
    return WatchDogHandler->APICommand(c->Object, c);
}

int NotAvailable(VX9_COMMAND*) {
    return ksNotAvailable;
}

// Both reloads travel through the log server; without its connection
// nothing would be reloaded, and the application is told so.
int ReloadLogConfig(VX9_COMMAND*) {
    if (KLogger::ReloadConfig())
        return ksSuccess;
    Monitor->Warning("Log configuration reload not requested: no log server connection");
    return ksNotConnected;
}

int ReloadConfiguration(VX9_COMMAND*) {
    try {
        if (!config::RequestConfigurationReload()) {
            Monitor->Warning("Configuration reload not requested: no log server connection");
            return ksNotConnected;
        }
        ApiLog().Info("Reloading configurations...");
        return ksSuccess;
    } catch (const std::exception& e) {
        Monitor->Warning("Error reloading configuration: %s", e.what());
        return ksFail;
    }
}

int RawEventsOn(VX9_COMMAND*) {
    ApiLog().Info("Enabling raw events...");
    if (Devices().GetRawEvents())
        return ksInvalidState;
    Devices().SetRawEvents(true);
    return ksSuccess;
}

int RawEventsOff(VX9_COMMAND*) {
    ApiLog().Info("Disabling raw events...");
    if (!Devices().GetRawEvents())
        return ksInvalidState;
    Devices().SetRawEvents(false);
    return ksSuccess;
}

int Ping(VX9_COMMAND* c) {
    CreateAndEnqueueEvent<KApi>(kEvPingAnswer, KApi::Instance(), rozozi::kstring(),
                                static_cast<int>(KHostSystem::GetTick()), c->Object);
    return ksSuccess;
}

// The commands that the library runs itself, whatever the device number.
struct KApiCommand {
    int first;
    int last;
    int (*run)(VX9_COMMAND*);
};

constexpr KApiCommand kApiCommands[] = {
    {3, 3, SipRegister},            // CM_SIP_REGISTER
    {39, 39, CancelSipCall},        // CM_CANCEL_SIP_CALL
    {41, 41, SipMessageSummary},    // CM_SIP_MESSAGE_SUMMARY
    {46, 46, SipOptions},           // CM_SIP_SEND_OPTIONS
    {47, 47, SipRegisterResponse},  // CM_SIP_REGISTER_RESPONSE
    {66, 68, Sevrano},              // CM_START/STOP/PING_SEVRANO
    {69, 72, Watchdog},             // CM_START/STOP/NOTIFY_WATCHDOG, CM_WATCHDOG_COUNT
    {73, 73, CheckSevrano},         // CM_CHECK_SEVRANO
    {144, 146, NotAvailable},       // CM_SEND_TO_CTBUS, CM_RECV_FROM_CTBUS, CM_SEND_RANGE_TO_CTBUS
    {256, 256, ReloadLogConfig},
    {258, 258, ReloadConfiguration},
    {512, 512, RawEventsOn},
    {513, 513, RawEventsOff},
    {4097, 4097, Ping},
};

int Dispatch(int device, VX9_COMMAND* command) {
    for (const KApiCommand& row : kApiCommands)
        if (command->Code >= row.first && command->Code <= row.last)
            return row.run(command);
    return Devices().GetDevice(static_cast<unsigned>(device))->SendCommand(command);
}

void LogCommand(int device, VX9_COMMAND* command, int result) {
    try {
        Monitor->CommandLog().LogCommand(device, command, result);
    } catch (...) {
    }
}

int SendRaw(int device, int interface, const void* data, int size) {
    CheckState();
    if (!data)
        throw KSingleParamException("Null raw command");
    if (size < 0 || size > kMaxRawCommandSize)
        throw KSingleParamException("Invalid raw command size %d", size);
    KApiDevice& target = *Devices().GetDevice(static_cast<unsigned>(device));
    if (!target.IsMixerDevice())
        return RivizDeviceOf(target).DirectCommand(static_cast<unsigned>(interface),
                                                   static_cast<const uint8_t*>(data), size);
    return MixerDeviceOf(target).SendToIntf(interface, data, static_cast<uint8_t>(size));
}

}  // namespace

extern "C" {

VX9_API int vx9SendCommand(int device, VX9_COMMAND* command) {
    if (!command)
        return ksInvalidParams;
    KExportOutcome outcome{ksSuccess, true};
    try {
        CheckState();
        outcome.result = Dispatch(device, command);
    } catch (...) {
        const rozozi::kstring arguments =
            rozozi::fstring("(dev: %d obj: %d cmd: %02X)", device, command->Object, command->Code);
        outcome = ReportExportFailure("vx9SendCommand", arguments,
                                      {{KExportFailureKind::InvalidChannel, ksInvalidParams, false},
                                       {KExportFailureKind::NotImplemented, ksNotAvailable},
                                       {KExportFailureKind::InvalidParams, ksInvalidParams},
                                       {KExportFailureKind::ParseError, ksInvalidParams}},
                                      ksFail);
    }
    if (outcome.commandLogged)
        LogCommand(device, command, outcome.result);
    return outcome.result;
}

VX9_API int vx9SendRawCommand(int device, int interface, const void* data, int size) {
    try {
        return SendRaw(device, interface, data, size);
    } catch (...) {
        return ReportExportFailure("vx9SendRawCommand",
                                   rozozi::fstring("(dev: %d intf: %d)", device, interface),
                                   {{KExportFailureKind::NotImplemented, ksNotAvailable},
                                    {KExportFailureKind::InvalidParams, ksInvalidParams}},
                                   ksFail)
            .result;
    }
}

}  // extern "C"
