#pragma once
// Warnings of the mixer boards: through the monitor with the device and,
// where known, the interface; before the library runs, on the devices' API
// log.

#include "ROzozi/KLogger.h"
#include "VX9/KDevice.h"

void MixerWarning(int device, const char* format, ...) KPRINTF_FORMAT(2, 3);
void MixerWarning(int device, int interface, const char* format, ...) KPRINTF_FORMAT(3, 4);
