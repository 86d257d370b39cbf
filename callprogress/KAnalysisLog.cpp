#include "callprogress/KAnalysisLog.h"

#include "ROzozi/kstring.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KDevice.h"

namespace KAnalysisLog {

void Write(KLogger& logger, KLogLevel level, uint32_t device, uint32_t channel, const char* format,
           va_list args) {
    if (level < klError || level > klTrace)
        level = klError;
    if (!logger.IsActive(level))
        return;
    rozozi::kstring text;
    text.vFormat(format, args);
    logger.LogChannel(level, static_cast<int>(device), static_cast<int>(channel), "%s",
                      text.c_str());
}

uint32_t DeviceOf(const KMixerChannel& channel) {
    KDevice* device = channel.GetDevice();
    return device ? static_cast<uint32_t>(device->GetSerial()) : 0;
}

}  // namespace KAnalysisLog
