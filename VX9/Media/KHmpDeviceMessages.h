#pragma once
// The media-server messages of a device (envelope module 2): the requests
// that play, record and drive the sound card, and the payloads of the events
// the media server reports for the device's channels. Every field is moved
// on its own, in wire order, little-endian; a text in the kstring wire form.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/kstring.h"
#include "callprogress/KFreqDetectedData.h"

namespace hmp {

// The codes of the device requests of module 2.
enum KDeviceMsgCode : uint16_t {
    kdmPlay = 10,
    kdmRecord = 11,
    kdmMediaControl = 12,
    kdmSoundCard = 22,
};
const char* GetStringDeviceMsgCode(KDeviceMsgCode code);

// The codes of the media server's events for a device's channels.
enum KDeviceEventCode : uint16_t {
    kdeEndOfStream = 0,
    kdeCharDetected = 1,
    kdeFreqDetected = 2,
    kdeFaxEvent = 3,
    kdeTddMsgSent = 5,
};
const char* GetStringDeviceEventCode(KDeviceEventCode code);

class KPlayMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring fileName;
    uint32_t offset = 0;
};

class KRecordMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring fileName;
    uint32_t codec = 1;  // the media codec number
    uint8_t stereo = 0;
    uint8_t append = 0;
    uint32_t amrMode = 7;
};

// Stops, pauses or resumes the channel's player or recorder.
class KMediaControlMsgData : public rozozi::KSerializable {
public:
    enum Target : uint32_t { Recorder = 0, Player = 1 };
    enum Operation : uint32_t { Stop = 0, Pause = 1, Resume = 2 };
    KMediaControlMsgData() = default;
    KMediaControlMsgData(Target t, Operation o) : target(t), operation(o) {}
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t target = Recorder;
    uint32_t operation = Stop;
};

class KSoundCardMsgData : public rozozi::KSerializable {
public:
    explicit KSoundCardMsgData(bool on = false) : start(on ? 1 : 0) {}
    void Serialize(rozozi::KSerializer& s) override;
    uint8_t start;
};

// A DTMF digit or a TDD character heard on the channel. Only the kind and
// the character are read; the three bytes after them are padding.
class KCharDetectedData : public rozozi::KSerializable {
public:
    enum Kind : uint32_t { Dtmf = 0 };
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t kind = Dtmf;
    uint8_t character = 0;
};

// A tone detection: frequencies, tone, duration and the begin flag
// (1 byte, then 3 bytes of padding): 20 bytes.
class KFreqDetectedMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    KFreqDetectedData data;
};

class KFaxEventMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t event = 0;
    rozozi::kstring text;
    uint32_t value = 0;
};

}  // namespace hmp
