#pragma once
// The TI echo-canceller processor of a module slot, written through the
// FPGA's byte mailbox: a 16-bit word goes as its high byte, fifteen idle
// bytes, its low byte, and with the check seventeen idle bytes and the
// mailbox check.

#include <cstdint>

#include "board/Arch/DaVinci/FpgaCommandSet.h"

class FpgaVecTexasSlot : public FpgaCommandSet {
public:
    using FpgaCommandSet::FpgaCommandSet;
    static FpgaVecTexasSlot& Ref();

    // What the mailbox gives back for the word, for the driver to compare.
    uint16_t PutWord(uint8_t reg, uint16_t word);
    uint32_t PutWordNoCheck(uint8_t reg, uint16_t word);
};
