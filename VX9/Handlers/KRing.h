#pragma once
// Ring state of an analog line, carried as a plain 32-bit value by the board
// and module control protocols.

#include <cstdint>

struct KRing {
    enum Options : int32_t { RingOff = 0, RingOn = 1 };
    static constexpr const char* NameOf(Options option) {
        switch (option) {
            case RingOff:
                return "RingOff";
            case RingOn:
                return "RingOn";
        }
        return "unknown";
    }
};
