#pragma once
// The handlers that the GSM boards write into the command and board-event
// rows of their device types, as one table with the boards each row is for.

#include <cstdint>

class KMixerDevice;

class KGsmCallbacks {
public:
    enum KBoards : uint32_t { kgbPci = 1, kgbUsb = 2, kgbAll = 3 };
    static void Install(KMixerDevice& device, KBoards boards);
    // The play, record and stream commands an SPX board has no audio for;
    // with the CT-bus commands on the PCI SPX board.
    static void RefuseSpxCommands(KMixerDevice& device, bool ctbus);
    // A media command the SPX board refused in its row answers 12 instead
    // of reaching the media server; -1 for one it serves.
    static int RefusedMediaCommand(KMixerDevice& device, int code);
};
