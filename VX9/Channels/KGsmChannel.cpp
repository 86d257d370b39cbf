#include "VX9/Channels/KGsmChannel.h"

#include <exception>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/KGsmProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KEventBlock.h"
#include "VX9/KMonitor.h"

KLogger KGsmChannel::Logger(klsVX9, klVX9CallControl, "VX9", "gsm", 16);
KLogger KGsmChannel::GsmLogger(klsVX9, klVX9CallControl, "GSM", "gsm", 16);
KLogger KGsmChannel::ModemLogger(klsVX9, klVX9CallControl, "Modem", "gsm", 16);

KGsmChannel::KGsmChannel(KChannelGroup* group)
    : KBasicChannel(group, ksigGSM, "GSM"), link(std::make_unique<KGsmChannelLink>(*this)) {
    // Failed until the modem has started and reports the channel free.
    SetCallStatus(kcsFail);
}

// The link goes first: its timers and its modem end before the channel.
KGsmChannel::~KGsmChannel() { link.reset(); }

KChannelRef KGsmChannel::Self() const { return device->GetChannelList().GetChannel(number); }

void KGsmChannel::SetSimCardCount(unsigned count) {
    simCardCount = count;
    if (count > 1)
        Modem().SetSimSwitchHardware(true);
}

// ---- Framework

void KGsmChannel::StartUp() {
    KMixerChannel::StartUp();
    link->StartUp();
}

void KGsmChannel::OnPhysicalFail(int32_t& cause) {
    KMixerChannel::OnPhysicalFail(cause);
    link->OnPhysicalFail();
}

// ---- The hardware, through the device's message handler

void KGsmChannel::SendAtCommand(const char* line, bool eol) {
    device->GetMessageHandler().SendAtCommand(Self(), line, eol);
}

void KGsmChannel::EnableModem() { device->GetMessageHandler().EnableModem(Self()); }
void KGsmChannel::DisableModem() { device->GetMessageHandler().DisableModem(Self()); }

void KGsmChannel::SendModemControl(uint32_t value) {
    device->GetMessageHandler().SendModemControl(Self(), value);
}

void KGsmChannel::GsmLedControl(char state) {
    device->GetMessageHandler().GsmLedControl(Self(), state);
}

// ---- Events

void KGsmChannel::QueueEvent(int code, int addInfo, const void* bytes, size_t size) {
    KChannel::PutEvent(NewEventBlock(code, addInfo, 0, 0, bytes, size, 0));
}

void KGsmChannel::QueueTextEvent(int code, int addInfo, const rozozi::kstring& text) {
    KChannel::PutEvent(NewTextEventBlock(code, addInfo, 0, 0, text.c_str(), 0));
}

void KGsmChannel::RaiseNewCall(const char* dest, const char* orig) {
    KMixerChannel::NotifyNewCall(dest ? dest : "", orig ? orig : "", "", 0, 0);
}

void KGsmChannel::StopAutoFeatures() { KMixerChannel::DisableAutoFeatures(); }

// ---- Identity and settings

bool KGsmChannel::IsBoard() { return device->IsMixerDevice(); }

unsigned KGsmChannel::DeviceSerial() { return static_cast<unsigned>(device->GetSerial()); }

const KGsmProfileKeys& KGsmChannel::GetProfile() {
    return GetGroup()->GetConfig().GetSignalingConfig<KGsmProfile>();
}

unsigned KGsmChannel::GetDtmfGenTime() {
    KDSPGenerationConfig generation;
    try {
        const unsigned groupIndex = GetGroup() ? GetGroup()->GetGroupIndex() : 0;
        config::KConfig<config::DSPConfig>::instance()->GetValue(
            "Generation", generation, DeviceSerial(), groupIndex, "GSM", number);
    } catch (const std::exception& error) {
        // The modem asks while it starts, on the timer thread: it starts
        // with the default tone duration rather than not at all.
        Log(klWarning, "DTMF generation time not read, using %u ms: %s", generation.DtmfGenTime,
            error.what());
    }
    return generation.DtmfGenTime;
}

rozozi::kstring KGsmChannel::GetPin() {
    try {
        return config::KConfig<config::SystemConfig>::instance()->GetPin(DeviceSerial(), number);
    } catch (const std::exception& error) {
        Log(klWarning, "GSM PIN not read: %s", error.what());
        return {};
    }
}

// ---- Logs

void KGsmChannel::ChannelLog(KLogLevel level, const rozozi::kstring& text) {
    Log(level, "%s", text.c_str());
}

void KGsmChannel::GsmLog(KLogLevel level, const rozozi::kstring& text) {
    GsmLogger.Log(level, text);
}

void KGsmChannel::ModemLog(KLogLevel level, const rozozi::kstring& text) {
    ModemLogger.Log(level, text);
}

void KGsmChannel::MonitorNotice(const rozozi::kstring& text) {
    if (Monitor)
        Monitor->ApiLog().Notice("%s", text.c_str());
}
