#include "Tools/vx9cpassistant/KCPConfigAssistant.h"

#include <cstdarg>
#include <cstring>
#include <iostream>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "Tools/vx9cpassistant/KAssistantApi.h"
#include "Tools/vx9cpassistant/KEventHandler.h"
#include "VX9/vx9api.h"

namespace {

constexpr unsigned kDeviceConfigObject = 1000000000;
constexpr unsigned kChannelStatusObject = 100000;
constexpr uint32_t kAudioEventsFeature = 8;
constexpr int kLastIndexNumber = 99;

// The progress lines of every thread go out whole.
std::mutex outputLock;

}  // namespace

KCPConfigAssistant::KCPConfigAssistant(int device, int channelNumber,
                                       const rozozi::kstring& ringback,
                                       const rozozi::kstring& busy,
                                       const rozozi::kstring& invalid)
    : channel(channelNumber), ringbackBranch(ringback), busyBranch(busy), invalidBranch(invalid) {
    ResolveDevice(device);
    cpa::KEventHandler::Owner = this;
}

KCPConfigAssistant::~KCPConfigAssistant() {
    // Events that arrive later must not reach this object.
    cpa::KEventHandler::UniqueInstance().Release(this);
}

void KCPConfigAssistant::ResolveDevice(int device) {
    KAssistantApi& api = KAssistantApi::Get();
    VX9_DEVICE_CONFIG config;
    if (device > kLastIndexNumber) {
        const int count = api.GetDeviceCount();
        for (int index = 0; index < count; ++index) {
            std::memset(&config, 0, sizeof config);
            if (api.GetDeviceConfig(index, kDeviceConfigObject, &config, sizeof config) ==
                    ksSuccess &&
                config.SerialNumber == device) {
                deviceIndex = index;
                deviceSerial = device;
                break;
            }
        }
    } else if (device >= 0 && device < api.GetDeviceCount()) {
        std::memset(&config, 0, sizeof config);
        api.GetDeviceConfig(device, kDeviceConfigObject, &config, sizeof config);
        deviceIndex = device;
        deviceSerial = config.SerialNumber;
    }
    if (deviceIndex < 0)
        throw KBaseException(
            "Device %d is invalid, please set the device to a valid device id or serial number",
            device);
}

void KCPConfigAssistant::Step(const char* format, ...) {
    va_list args;
    va_start(args, format);
    rozozi::kstring text;
    text.vFormat(format, args);
    va_end(args);
    OnStep(text);
}

void KCPConfigAssistant::SetVerbose(bool on) {
    verbose = on;
    cpa::KEventHandler::UniqueInstance().SetVerbose(on);
}

void KCPConfigAssistant::StopItNow() {
    activeFase = kdfStopped;
    stop = true;
    cpa::KEventHandler& handler = cpa::KEventHandler::UniqueInstance();
    handler.StopDetection();
    handler.PulseDone();
}

int KCPConfigAssistant::SendCommand(int32_t code, const char* params) {
    VX9_COMMAND command{channel, code, const_cast<char*>(params)};
    return KAssistantApi::Get().SendCommand(deviceIndex, &command);
}

void KCPConfigAssistant::DoIt() {
    stop = false;
    VX9_CHANNEL_STATUS status{};
    KAssistantApi::Get().GetDeviceStatus(deviceIndex,
                                         kChannelStatusObject + static_cast<unsigned>(channel),
                                         &status, sizeof status);
    const bool audioEvents = (status.EnabledFeatures & kAudioEventsFeature) != 0;
    SendCommand(CM_ENABLE_AUDIO_EVENTS, nullptr);
    Step("Detecting cadence for dialtone");
    DetectDialTone();
    if (!stop) {
        Step("Detecting cadence for ringback tone");
        DetectRingbackTone();
    }
    if (!stop) {
        Step("Detecting cadence for busy tone");
        DetectBusyTone();
    }
    if (!stop) {
        Step("Detecting cadence for fast busy tone");
        DetectFastBusyTone();
    }
    if (!audioEvents)
        SendCommand(CM_DISABLE_AUDIO_EVENTS, nullptr);
    SendCommand(CM_DISCONNECT, nullptr);
    stop = true;
}

bool KCPConfigAssistant::PrepareChannel(const char* number, DetectionFase fase) {
    if (verbose)
        Step("Starting %s detection", DetectionFaseNames[fase]);
    SendCommand(CM_DISCONNECT, nullptr);
    const int seized = SendCommand(CM_SEIZE, nullptr);
    if (seized != ksSuccess) {
        // Without the channel no phase can measure anything: the run ends
        // here, and its result says why instead of a configuration of
        // nothing.
        Step("Could not seize channel. Error: %d.", seized);
        seizeRefusal = seized;
        stop = true;
        return false;
    }
    if (!number)
        return true;
    if (verbose)
        Step("Dialing %s", number);
    KHostSystem::Delay(DialPause);
    SendCommand(CM_DIAL_DTMF, number);
    return true;
}

void KCPConfigAssistant::Detect(DetectionFase fase, const rozozi::kstring* number,
                                uint32_t waitLimit, const char* failure, uint32_t pause) {
    cpa::KEventHandler& handler = cpa::KEventHandler::UniqueInstance();
    if (!PrepareChannel(number ? number->c_str() : nullptr, fase)) {
        ClearDetectedCadence(fase);
        return;
    }
    handler.StartDetection(fase);
    const bool ended = handler.WaitDone(waitLimit);
    // A phase still open after the wait gave up is closed here, so that
    // nothing it finds later reaches the next phase.
    if (!ended)
        handler.StopDetection();
    if (stop || !ended) {
        Step("%s", failure);
        ClearDetectedCadence(fase);
    } else {
        SaveDetectedCadence(fase);
        ShowResult(fase);
    }
    SendCommand(CM_DISCONNECT, nullptr);
    if (pause)
        KHostSystem::Delay(pause);
}

void KCPConfigAssistant::DetectDialTone() {
    Detect(kdfDialTone, nullptr, 10000, "Could not detect cadence for dial tone.", PhasePause);
}

void KCPConfigAssistant::DetectRingbackTone() {
    Detect(kdfRingback, &ringbackBranch, 30000, "Coult not detect cadence for ringback.",
           PhasePause);
}

void KCPConfigAssistant::DetectBusyTone() {
    Detect(kdfBusyTone, &busyBranch, 10000, "Could not detect cadence for busy tone.",
           PhasePause);
}

void KCPConfigAssistant::DetectFastBusyTone() {
    Detect(kdfFastBusy, &invalidBranch, 10000, "Could not detect cadence for fast busy tone.", 0);
}

void KCPConfigAssistant::ClearDetectedCadence(DetectionFase fase) {
    std::memset(results.intervals[fase], 0, sizeof results.intervals[fase]);
    results.repetitions[fase] = 0;
    results.tolerance[fase] = 0;
    results.type[fase] = kctNone;
}

void KCPConfigAssistant::SaveDetectedCadence(DetectionFase fase) {
    ClearDetectedCadence(fase);
    cpa::KEventHandler::UniqueInstance().SaveResults(results.intervals[fase],
                                                     results.repetitions[fase],
                                                     results.tolerance[fase], results.type[fase]);
}

void KCPConfigAssistant::ShowResult(DetectionFase fase) {
    if (!verbose)
        return;
    const char* name = DetectionFaseNames[fase];
    if (results.type[fase] == kctContinuous) {
        Step("%s detected as continuous tone.", name);
        return;
    }
    const int32_t* row = results.intervals[fase];
    rozozi::kstring text;
    text.Format("%s Tol(%d) Rep(%d) Type(%d): %d", name, results.tolerance[fase],
                results.repetitions[fase], static_cast<int>(results.type[fase]), row[0]);
    for (int i = 1; i < 2 * results.repetitions[fase] && i < KAssistantResults::IntervalCount; ++i)
        text.AppendFormat(", %d", row[i]);
    OnStep(text);
}

MyAssistant::MyAssistant(int device, int channelNumber, const rozozi::kstring& ringback,
                         const rozozi::kstring& busy, const rozozi::kstring& invalid,
                         const rozozi::kstring& textPrefix, std::ostream& stream)
    : KCPConfigAssistant(device, channelNumber, ringback, busy, invalid),
      prefix(textPrefix),
      output(stream) {}

void MyAssistant::OnStep(const rozozi::kstring& text) {
    std::lock_guard<std::mutex> hold(outputLock);
    if (!output.good()) {
        std::cerr << "Output is not good!" << std::endl;
        return;
    }
    if (!prefix.empty())
        output << prefix.c_str() << ": ";
    output << text.c_str() << std::endl;
}
