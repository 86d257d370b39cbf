#pragma once
// The echo canceller of an E1 trunk module, on the framer bus: canceller
// register addresses have 11 bits, the page (bits 5 to 10) selected by
// [09 p] right before the register's write or read.

#include <cstdint>

#include "board/Arch/DaVinci/FpgaCommandSet.h"

class FpgaVecZarlinkE1 : public FpgaCommandSet {
public:
    using FpgaCommandSet::FpgaCommandSet;
    static FpgaVecZarlinkE1& Ref();

    uint32_t MapChannel(int link, int address, uint8_t value);
    uint8_t ReadChannel(int link, int address);
    // (SlotAddrOfVec (0, link) << 4) | 0x08 | framer of the link.
    uint8_t CancellerAddress(int link);
};
