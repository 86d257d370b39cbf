#pragma once
// The level-3 side of one level-2 link: the indications 15 to 19 that the
// link gives to the level-3 link bound to it.

#include <cstdint>

class KLevel3Link {
public:
    virtual ~KLevel3Link() = default;
    virtual void OutOfService() = 0;                                         // 15
    virtual void RemoteProcessorOutage() = 0;                                // 16
    virtual void RemoteProcessorRecovered() = 0;                             // 17
    virtual void InService() = 0;                                            // 18
    virtual void ReceivedMessage(const uint8_t* data, unsigned length) = 0;  // 19
};
