#include "VX9/CallerId/CallerIdFSKDetector.h"

#include <cstdarg>
#include <cstdio>

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KDspHandlerList.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KDevice.h"

KLogger CallerIdFSKDetector::Logger(klsRIViZ, klRivizDebug, "FSK", "fw_obx", 16);

void CallerIdFSKDetector::reset() {
    CallerIdFSKDecoder::reset();
    ringCount = 0;
    StopTimer(kRingWaitTimer);
    enableDetector(settings.BeforeRing);
}

void CallerIdFSKDetector::onRing(bool ringOn) {
    StopTimer(kRingWaitTimer);
    if (settings.BeforeRing) {
        enableDetector(false);
        return;
    }
    if (!ringOn)
        return;
    ++ringCount;
    if (ringCount == settings.NumOfSkippedRings + 1)
        enableDetector(true);
    else if (ringCount == settings.NumOfSkippedRings + 2)
        enableDetector(false);
}

void CallerIdFSKDetector::onSuccess() {
    Log(klTrace, "Caller id received: %s \"%s\"", number.c_str(), name.c_str());
    StartTimer(kRingWaitTimer, settings.MaxDelayToRing);
    enableDetector(false);
}

void CallerIdFSKDetector::onFail(const char* text) {
    Log(klNotice, "%s", text);
    enableDetector(false);
}

void CallerIdFSKDetector::OnTimer(unsigned) {
    reset();
}

void CallerIdFSKDetector::enableDetector(bool on) {
    if (!channel || !channel->GetDevice() || !channel->GetDevice()->IsOBX())
        return;
    const KChannelRef ref = KChannelId(channel).Ref();
    const auto frequencies = static_cast<KDemodFSKFrequencies::Frequency>(settings.Modulation);
    channel->DspHandlers()[KDspFeatures::FskDetection].ActivateFskDetection(
        ref, on, frequencies, static_cast<char>(settings.Trigger));
}

void CallerIdFSKDetector::Log(KLogLevel level, const char* format, ...) const {
    if (!Logger.IsActive(level))
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (channel && channel->GetDevice())
        Logger.LogChannel(level, static_cast<int>(channel->GetDevice()->GetIndex()),
                          static_cast<int>(channel->Binding().GetNumber()), "%s", text);
    else
        Logger.Log(level, "%s", text);
}
