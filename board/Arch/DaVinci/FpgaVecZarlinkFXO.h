#pragma once
// The echo canceller of an FXO module: a serial device behind the FPGA
// (chip 12, 13 or 14 for the three module slots) bracketed by its chip
// select control line; each operation is one transfer with the chip select
// inside it, so no other command falls between select and deselect.

#include <cstdint>

#include "board/Arch/DaVinci/FpgaCommandSet.h"

class FpgaCommandBuffer;

// The canceller's host interface: a 16-bit status word (bit 3 busy), an
// address register, a data register of 2, 3 or 4 bytes and a command word
// that moves the data to or from the addressed memory.
class FpgaVecZarlinkFXO : public FpgaCommandSet {
public:
    using FpgaCommandSet::FpgaCommandSet;
    static FpgaVecZarlinkFXO& Ref();

    uint32_t SelectModule(int line);
    // The command word.
    uint32_t WriteRegister(int line, uint16_t word);
    // The data register: the n (1 to 4) low bytes of value, the most
    // significant first.
    uint32_t WriteRegisters(int line, int n, uint32_t value);
    uint32_t ReadRegisters(int line, int n);
    // The status word.
    uint16_t ReadRegister(int line);
    // The address of the next data access.
    uint32_t SetAddress(int line, uint16_t address);

    // The line's canceller chip.
    int Chip(int line);

private:
    void ChipSelect(FpgaCommandBuffer& batch, int chip, bool on);
    void SpiByte(FpgaCommandBuffer& batch, int chip, uint8_t byte);
    // The position of the answer; the first read of an operation has none.
    uint32_t SpiRead(FpgaCommandBuffer& batch, int chip, bool first);
    // Chip select, the bytes, n reads, deselect, in one transfer; the
    // answers of reads 1 to n in order.
    uint32_t Operation(int line, std::initializer_list<uint8_t> bytes, int reads, bool idleFirst,
                       uint8_t* answers);
};
