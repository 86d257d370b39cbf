#pragma once
// The DSP-feature requests of a media-server channel (module 2): their codes
// and the payloads that are more than one value, each written field by
// field, little-endian, with the padding the media server expects.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializable.h"

namespace hmp {

enum KDspMsgCode : uint16_t {
    kdmBeep = 30,
    kdmVolume = 31,
    kdmAgc = 35,
    kdmTddSend = 36,
    kdmTddActivate = 37,
    kdmTddReset = 38,
    kdmSendDtmf = 39,
    kdmGenerateFrequency = 40,
    kdmClearFrequencies = 41,
};
const char* GetStringDspMsgCode(uint16_t code);

class KBeepMsgData : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t tone = 0;
    uint32_t duration = 0;
};

class KVolumeControlMsgData : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t location = 0;  // KFeatureLocation::Location
    uint16_t volume = 0;
};

class KAgcControlMsgData : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t location = 0;  // KFeatureLocation::Location
    uint8_t on = 0;
};

}  // namespace hmp
