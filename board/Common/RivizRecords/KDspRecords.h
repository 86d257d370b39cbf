#pragma once
// The DSP and line records of the module control protocol. The fixed-size
// ones travel as the bytes of a plain structure, padding included; they are
// written here field by field with the padding as zero bytes, so that the
// bytes on the wire do not depend on the compiler's layout.

#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/kstring.h"

namespace KRiviz {

// Cadence times in milliseconds (DSP_SEND_CADENCE); a reader appends them.
class KGenerateCadenceMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    std::vector<uint32_t> times;
};

// DTMF digits with their tone and pause times (DSP_SEND_DTMF).
class KGenerateDtmfMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring digits;
    uint32_t toneTime = 100;
    uint32_t pauseTime = 100;
};

// An FSK caller-ID transmission (DSP_SEND_FSK): the generator's five
// parameters in its order, then the bytes to send.
class KGenerateFSKMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t format = 0;
    uint32_t modulation = 0;
    float attenuation = 1.0f;  // a linear gain
    uint16_t seizureBits = 0;
    uint16_t markBits = 0;
    rozozi::KBufferHolder data;
};

// DSP_FSK_DETECTION_EN and _DIS.
class KDetectFSKMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override { s.Field(frequencies).Field(parameter); }
    uint32_t frequencies = 0;
    char parameter = 0;
};

// ECHOCANCELLER_INFO (16 bytes).
class KEchoInfoData : public rozozi::KSerializable {
public:
    enum ChipState : uint32_t { Present = 0, NotPresent = 1, Fail = 2 };
    // "Present", "NotPresent", "Fail"; "unknown" from 3 up.
    static const char* ChipStateName(uint32_t state);
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t channelType = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t chipState = Present;
};

// FXS/FXO/GSM_PHYSICAL_FAILURE (8 bytes): failed, 3 padding, cause.
class KPhysicalFailure : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint8_t failed = 0;
    uint32_t cause = 0;
};

// DSP_SEND_MFC and DSP_MFC_DETECTED (8 bytes): digit, 3 padding, call side.
class KGenerateMfcData : public rozozi::KSerializable {
public:
    enum Side : uint32_t { NoCall = 0, Incoming = 1, Outgoing = 2 };
    void Serialize(rozozi::KSerializer& s) override;
    uint8_t digit = 0;
    uint32_t side = NoCall;
};

// DSP_CONFIGURE_MFC (4 bytes).
class KMfcConfigureData : public rozozi::KSerializable {
public:
    enum Mode : uint32_t { NoCall = 0, OutgoingCall = 1, IncomingCall = 2 };
    void Serialize(rozozi::KSerializer& s) override { s.Field(mode); }
    uint32_t mode = NoCall;
};

// DSP_SEND_FREQUENCY (8 bytes).
class KFrequencyData : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override { s.Field(frequency).Field(duration); }
    uint32_t frequency = 0;  // Hz
    uint32_t duration = 0;   // ms
};

// SET_AUDIO_PATH (6 bytes): channel in link, peer timeslot, enable, 1 padding.
class KAudioPathData : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint16_t channel = 0;
    uint16_t peerTimeslot = 0;
    uint8_t enable = 0;
};

// DSP_TONE_DETECTED (20 bytes): the last 3 bytes are padding.
class KFreqDetectedData : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t frequency = 0;  // Hz, or a custom tone's index
    uint32_t secondFrequency = 0;
    uint32_t kind = 0;
    uint32_t duration = 0;  // ms
    uint8_t continuous = 0;
};

}  // namespace KRiviz

namespace DspDefs {
// DSP_CUSTOM_DETEC_CONFIG (20 bytes): one custom tone to detect.
class CustomDetectionTone : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t Frequency = 0;  // Hz
    float Tolerance = 0;
    uint32_t ValidationTime = 0;  // ms
    int32_t MaxPower = 0;
    int32_t MinPower = 0;
};
}  // namespace DspDefs
