#pragma once
// The voice path manager of the analog lines, as far as the peripherals
// drive it. Placeholder: its operations do nothing until it lands.

#include <cstdint>

class VoicePathManager {
public:
    static void Start(uint32_t fxsLines, uint32_t fxoLines, uint32_t fxoHiLines);
    static void ResumeDevices();
    static void SuspendDevices();
    static void ReleaseDevices();
};
