#pragma once
// The trunk modules' command sets (first and second FPGA generation): paged
// framer register access on the framer bus.

#include <cstdint>

#include "board/Arch/DaVinci/FpgaCommandSet.h"

class FpgaCommandBuffer;

class FpgaTrunkCommandSet : public FpgaCommandSet {
public:
    using FpgaCommandSet::FpgaCommandSet;

    // Appends the framer's page selection [69 f 00 page].
    virtual void AppendPageSelect(FpgaCommandBuffer& batch, int link, int page);
    // A framer register read in a transfer of its own; a collision of the
    // read is logged, the value returned all the same.
    virtual uint8_t ReadRegister(int link, int reg);

    // (block << 4) | framer of the link on the framer bus.
    uint8_t FramerAddress(int link);
};

class FpgaTrunkV2CommandSet : public FpgaTrunkCommandSet {
public:
    using FpgaTrunkCommandSet::FpgaTrunkCommandSet;

    // The set of the board's trunk generation (SystemInfo's TrunkVersion 2:
    // the second), each built on first use.
    static FpgaTrunkCommandSet& Ref();
};
