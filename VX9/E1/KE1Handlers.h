#pragma once
// The command and board-event handlers of the E1 boards, one table each:
// every row names its handler and the boards whose definition rows get it.
// Rows that a board does not list keep the handler they had.

#include <cstdint>

class KMixerDevice;

class KE1Handlers {
public:
    // The boards of a row, by the handler set they install.
    enum KBoards : uint32_t {
        kbPlain = 0x1,      // device type 0
        kbSpx = 0x2,        // device types 7 and 16
        kbRecording = 0x4,  // device type 3
        kbFxs = 0x8,        // device types 9 and 10
        kbFxsLines = 0x10,  // boards with FXS lines on CAS bits
        kbCalls = kbPlain | kbSpx,
        kbAll = kbPlain | kbSpx | kbRecording,
    };

    // Writes the handlers of the board set into the device type's rows.
    static void Install(KMixerDevice& device, KBoards boards);
};
