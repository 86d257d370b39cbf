#pragma once
// The payloads of the media-server requests of a channel (module 2), each
// written field by field, little-endian.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/kstring.h"

namespace hmp {

// The codes of the channel requests of module 2.
enum KChannelMsgCode : uint16_t {
    kcmSwitch = 20,
    kcmClearSwitch = 21,
    kcmDetectionTones = 32,
    kcmStartFaxTx = 60,
    kcmStartFaxRx = 61,
    kcmStopFax = 62,
    kcmAddFaxFile = 63,
};
const char* GetStringChannelMsgCode(KChannelMsgCode code);

// Connects (or disconnects) the channel's audio with another device's channel.
class KSwitchMsgData : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t device = 0;  // serial number
    uint32_t channel = 0;
    uint8_t enable = 0;
    uint8_t bridgeMode = 0;
    uint16_t reserved = 0;
};

class KDetectionToneMsgData : public rozozi::KSerializable {
public:
    static constexpr int32_t NoLocale = -1;
    void Serialize(rozozi::KSerializer& s) override;
    uint8_t enable = 0;
    uint8_t reserved[3] = {};
    int32_t locale = NoLocale;
};

class KStopFaxMsgData : public rozozi::KSerializable {
public:
    enum Direction : uint32_t { Transmission = 0, Reception = 1 };
    void Serialize(rozozi::KSerializer& s) override;
    uint32_t direction = Transmission;
};

class KStartFaxTxMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring origAddr;
    rozozi::kstring headerText;
    uint32_t rate = 9600;
};

class KStartFaxRxMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring fileName;
    rozozi::kstring origAddr;
};

class KAddFaxFileMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring fileName;
    uint8_t last = 0;
};

}  // namespace hmp
