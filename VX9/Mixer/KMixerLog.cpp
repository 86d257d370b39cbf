#include "VX9/Mixer/KMixerLog.h"

#include <cstdarg>

#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KMonitor.h"

namespace {

rozozi::kstring Format(const char* format, va_list args) KPRINTF_FORMAT(1, 0);
rozozi::kstring Format(const char* format, va_list args) {
    rozozi::kstring text;
    text.vFormat(format, args);
    return text;
}

}  // namespace

void MixerWarning(int device, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const rozozi::kstring text = Format(format, args);
    va_end(args);
    if (Monitor)
        Monitor->Warning(device, "%s", text.c_str());
    else
        KDevice::ApiLog().LogDev(klWarning, device, "%s", text.c_str());
}

void MixerWarning(int device, int interface, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const rozozi::kstring text = Format(format, args);
    va_end(args);
    if (Monitor)
        Monitor->Warning(device, interface, "%s", text.c_str());
    else
        KDevice::ApiLog().LogDsp(klWarning, device, interface, "%s", text.c_str());
}
