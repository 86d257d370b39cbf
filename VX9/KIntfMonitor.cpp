#include "VX9/KIntfMonitor.h"

#include "ROzozi/KLogger.h"

namespace {
KLogger& BufferLogger() {
    static KLogger logger(klsFirmware, -1, "DSP", "fw_board", 0, false);
    return logger;
}
const char* const klogDirectionStr[2] = {"-> ", "<- "};
}  // namespace

void KIntfMonitor::VerboseBuffer(const unsigned char* bytes, int length, KLogBuilder& line) {
    for (int i = 0; i < length; ++i) {
        line.Log("%02X", bytes[i]);
        // A blank after the code and channel bytes and before the last two.
        if (i == 1 || i == length - 3) line.Log(" ");
    }
}

void KIntfMonitor::Dump(const char* direction, const unsigned char* bytes, int length) {
    KLogBuilder line(BufferLogger(), klTrace);
    if (!line.IsActive()) return;
    line.Log("|D%0*d P%c| ", KLogger::LOG_DEVICE_WIDTH, device, 'A' + index);
    line.Log("%s", direction);
    VerboseBuffer(bytes, length, line);
}

void KIntfMonitor::LogCommandBuffer(const unsigned char* bytes, int length) {
    Dump(klogDirectionStr[0], bytes, length);
}

void KIntfMonitor::LogEventBuffer(const unsigned char* bytes, int length) {
    Dump(klogDirectionStr[1], bytes, length);
}
