/*
 * Formats an analyser's message and hands it to the logger under its device and channel, treating
 * a level outside klError to klTrace as klError.
 */
#include "callprogress/KAnalysisLog.h"

#include "ROzozi/kstring.h"

namespace KAnalysisLog {

void Write(KLogger& logger, KLogLevel level, uint32_t device, uint32_t channel, const char* format,
           va_list args) {
    if (level < klError || level > klTrace)
        level = klError;
    if (!logger.IsActive(level))
        return;
    rozozi::kstring text;
    text.vFormat(format, args);
    // Passed through "%s" so that percent signs in the finished text are not read as formats.
    logger.LogChannel(level, static_cast<int>(device), static_cast<int>(channel), "%s",
                      text.c_str());
}

}  // namespace KAnalysisLog
