#pragma once
// An analog line towards a central office.

#include <cstdint>

#include "VX9/CallerId/ChannelCIdDetector.h"
#include "VX9/Channels/KBasicChannel.h"

// The line interface that the board's daughter board gives a group of lines.
enum KFXODaughterType : uint32_t {
    kfdtUnknown = 0,
    kfdtStandard = 6,
    kfdtCallProgress = 15,
};
const char* KFXODaughterTypeName(KFXODaughterType type);

class KFXOChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KFXOChannel(KChannelGroup* group) : KBasicChannel(group, ksigAnalogFXO, "FXO") {}

    // Only the known line interfaces are kept; any other value stores 0.
    void SetDaughterType(uint32_t reported);
    KFXODaughterType GetDaughterType() const { return daughterType; }
    // The line interface that detects call progress by itself.
    bool DetectsCallProgress() const { return daughterType == kfdtCallProgress; }

    // ---- Line events of the board and module decoders
    // The line interface's branch state: 0 sound, 1 ready, 2 ready but
    // failing, 4 and 5 down; any other is only logged.
    void HandleLineStateChanged(uint32_t state);
    // The monitored telephone went off hook.
    void HandleHookOff();
    // Ring start (true) and end (false).
    void HandleRingVariation(bool on);
    void HandlePolarityReversal();
    bool IsLineReady() const { return lineReady; }
    bool IsConnected() const { return connected; }

    // The caller-ID detector of the line's profile.
    ChannelCIdDetector* GetCallerIdDetector() override { return &callerId; }
    void ReloadConfCallerId() override;

private:
    KFXODaughterType daughterType = kfdtUnknown;
    bool lineSensed = true;
    bool lineReady = false;
    bool connected = false;
    // On a monitor line, when the monitored telephone went on hook; 0 none.
    uint32_t monitorReleaseTick = 0;
    ChannelCIdDetector callerId{this};
};
