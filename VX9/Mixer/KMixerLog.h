#pragma once
// The API log as the mixer boards write to it: the monitor's once the
// library runs, before that a logger of the same name. Warnings go through
// the monitor with the device and, where known, the interface.

#include "ROzozi/KLogger.h"

KLogger& MixerApiLog();
void MixerWarning(int device, const char* format, ...) KPRINTF_FORMAT(2, 3);
void MixerWarning(int device, int interface, const char* format, ...) KPRINTF_FORMAT(3, 4);
