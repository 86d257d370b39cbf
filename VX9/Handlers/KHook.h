#pragma once
// Hook state of an analog line, carried as a plain 32-bit value by the board
// and module control protocols.

#include <cstdint>

struct KHook {
    enum Options : int32_t { OffHook = 0, OnHook = 1 };
    static constexpr const char* NameOf(Options option) {
        switch (option) {
            case OffHook:
                return "OffHook";
            case OnHook:
                return "OnHook";
        }
        return "unknown";
    }
};
