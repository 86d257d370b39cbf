#pragma once
// The log lines of the analysers: one line with the "|D.. C..| " prefix of
// the channel they follow. The text is only formatted when the logger
// writes lines of that level.

#include <cstdarg>
#include <cstdint>

#include "ROzozi/KLogger.h"

namespace KAnalysisLog {

void Write(KLogger& logger, KLogLevel level, uint32_t device, uint32_t channel, const char* format,
           va_list args) KPRINTF_FORMAT(5, 0);

}  // namespace KAnalysisLog
