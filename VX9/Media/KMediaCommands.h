#pragma once
// The media commands of a device: play and record files, stop, pause and
// resume the player and the recorder, drive the sound card (requests to the
// media server, module 2) and TDD detection and messages (the channel's TDD
// feature). On the high-impedance recording devices a recording first
// switches the channel's other receive side into the recorded channel.

#include <cstdint>

#include "VX9/Channels/KChannelRef.h"
#include "VX9/vx9api.h"

class KDevice;
namespace rozozi {
class KSerializable;
}

class KMediaCommands {
public:
    enum Code : int32_t {
        kmcClearSwitch = 97,
        kmcSwitch = 163,
        kmcEnableTddDetection = 90,
        kmcDisableTddDetection = 91,
        kmcSendTddMsg = 92,
        kmcPlayFromFile = 98,
        kmcRecordToFile = 99,
        kmcStopPlay = 102,
        kmcStopRecord = 103,
        kmcPausePlay = 104,
        kmcPauseRecord = 105,
        kmcResumePlay = 106,
        kmcResumeRecord = 107,
        kmcPlaySoundCard = 113,
        kmcStopSoundCard = 114,
        kmcRecordToFileEx = 127,
        kmcPlay = 166,
    };
    // The longest TDD message the TDD feature takes.
    static constexpr size_t MaxTddLength = 256;
    // The device type of the software SIP device, which records mono only.
    static constexpr uint32_t MonoRecordingType = 23;

    // Answers the command's API result; parameter errors, a missing TDD
    // handler and unknown codes throw.
    static int Execute(KDevice& device, const VX9_COMMAND& command);
    // The API name of a media command, "UNKNOWN" for another code.
    static const char* NameOf(int32_t code);

    // What one command works on: the channel and the envelope id of its
    // requests (both move on the recording devices).
    struct KTarget {
        KDevice& device;
        const VX9_COMMAND& command;
        KChannelRef channel;
        uint32_t id;
        const char* Text() const;
    };
    using Handler = int (*)(KTarget& target);
    struct Binding {
        int32_t code;
        const char* name;
        Handler handler;
    };

    // One request of the device to the media server; the answer's result.
    static int Send(const KTarget& target, uint16_t code, const rozozi::KSerializable& payload);
};
