#pragma once
// The link records of the module control protocol: the configuration the
// host sends to one E1/T1 link (LINK_CONFIG_SEND), the link's alarm bits
// (LINK_STATUS) and error counters (LINK_ERRORS), and one piece of an HDLC
// frame (HDLC_DATA_CHUNK). Fields are written one by one, little-endian.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace KRiviz {

class KLinkConfig : public rozozi::KSerializable {
public:
    static constexpr uint32_t E1Line = 1;
    static constexpr uint32_t T1CommonChannelLine = 2;
    static constexpr uint32_t T1Line = 4;
    static constexpr uint8_t Constant = 9;
    static constexpr unsigned WireSize = 41;

    void Serialize(rozozi::KSerializer& s) override;
    bool operator==(const KLinkConfig& other) const;
    bool operator!=(const KLinkConfig& other) const { return !(*this == other); }

    uint32_t lineType = E1Line;
    uint8_t clockFromLine = 0;
    uint8_t crc4 = 0;
    uint32_t startTime = 150;
    uint32_t releaseTime = 150;
    uint32_t alarmTime = 150;
    uint32_t errorCounterCheckInterval = 5000;
    uint8_t cas = 0;
    uint32_t casLineValidateTime = 20;
    uint8_t constant = Constant;
    uint8_t commonChannel = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t signaling = 0;
};

class KLinkStatusMsg : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override { s.Field(status); }
    uint32_t status = 0;  // the link's alarm bits
};

class KLinkErrorsMsg : public rozozi::KSerializable {
public:
    static constexpr unsigned CounterCount = 15;
    void Serialize(rozozi::KSerializer& s) override;
    // The link's counters 1 to 15, in that order.
    uint16_t counters[CounterCount] = {};
};

class KHdlcBuffer : public rozozi::KSerializable {
public:
    enum Part : uint32_t { MiddlePart = 0, FirstPart = 1, FinalPart = 2, CompleteFrame = 3 };

    // A block above 8096 bytes is refused while reading.
    void Serialize(rozozi::KSerializer& s) override;

    rozozi::KBufferHolder buffer;
    uint32_t part = CompleteFrame;
};

}  // namespace KRiviz
