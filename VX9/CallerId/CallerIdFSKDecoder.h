#pragma once
// Frames, checks and decodes one FSK caller-ID message (Telcordia GR-30,
// ETSI EN 300 659): SDMF (type 0x04) gives date-time and number, MDMF (type
// 0x80) its parameters of date-time, number, name and their absence
// markers, stepping over the others. The owner hears of a decoded message
// and of a refused one.

#include <cstdint>

#include "ROzozi/kstring.h"
#include "VX9/CallerId/FSKBuffer.h"

class CallerIdFSKDecoder {
public:
    static constexpr uint16_t MessageCapacity = 150;
    static constexpr unsigned char SdmfType = 0x04, MdmfType = 0x80;
    static constexpr const char* Private = "_Private_";
    static constexpr const char* NotAvailable = "_NotAvailable_";
    // MDMF parameter types (ETSI EN 300 659-3).
    enum MdmfParameter : unsigned char {
        kDateTime = 1,
        kCallingNumber = 2,
        kCalledNumber = 3,
        kNumberAbsent = 4,
        kName = 7,
        kNameAbsent = 8,
    };
    enum ReceiveState : int32_t {
        kWaitType = 0,
        kWaitLength = 1,
        kData = 2,
        kWaitChecksum = 3,
        kHeld = 4,
    };

    CallerIdFSKDecoder() { reset(); }
    virtual ~CallerIdFSKDecoder() = default;

    // One received byte; true when a message with a number is held.
    bool receive(unsigned char byte);
    // Parses the held message; true when it gave a number.
    bool decode();
    void reset();
    bool isCallerIdentified() const { return !number.empty(); }
    int getCallerId(unsigned& category, rozozi::kstring& number, rozozi::kstring& name) const;
    int getCallerIdDateTime(rozozi::kstring& dateTime) const;
    ReceiveState GetState() const { return state; }

protected:
    virtual void onSuccess() = 0;
    virtual void onFail(const char* text) = 0;

    rozozi::kstring number;
    rozozi::kstring name;
    rozozi::kstring dateTime;

private:
    void decodeMultiple(rozozi::kstring& number, rozozi::kstring& name, rozozi::kstring& dateTime);
    rozozi::kstring Value(unsigned length) const;

    ReceiveState state = kWaitType;
    bool multipleData = false;
    uint8_t length = 0;
    uint8_t sum = 0;
    FSKBuffer message;
};
