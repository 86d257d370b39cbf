#pragma once
// Hex dumps of the command buffers sent to a board interface and the event
// buffers read from it.

#include "ROzozi/KLogBuilder.h"

class KIntfMonitor {
public:
    // device: the number of the interface's device; index: the interface's
    // index on its board (the letter 'A' + index in the lines).
    KIntfMonitor(int device, int index) : device(device), index(index) {}

    void LogCommandBuffer(const unsigned char* bytes, int length);
    void LogEventBuffer(const unsigned char* bytes, int length);
    static void VerboseBuffer(const unsigned char* bytes, int length, KLogBuilder& line);
    void SetDevice(int number) { device = number; }

private:
    void Dump(const char* direction, const unsigned char* bytes, int length);
    int device;
    int index;
};
