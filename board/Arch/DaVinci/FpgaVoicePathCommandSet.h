#pragma once
// The analog line chips of the FXS, FXO and high-impedance FXO modules are
// serial devices behind the FPGA: one byte to a chip is [2C c b] and ten
// idle bytes, one byte from it [A4 c 00], ten idle bytes and [8C CC]. On
// that rest the two chip protocols of the line-interface adapters: MPI
// commands (Zarlink VoicePath chips) and register and RAM access (ProSLIC
// and DAA chips). The chip of a line comes from the hardware model.

#include <cstdint>

#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/HardwareSet.h"

class FpgaCommandBuffer;

class FpgaVoicePathCommandSet : public FpgaCommandSet {
public:
    using FpgaCommandSet::FpgaCommandSet;

    // Appends a byte read; the position of its answer.
    virtual uint32_t AppendReadByte(FpgaCommandBuffer& batch, int line) = 0;
    virtual void AppendWriteByte(FpgaCommandBuffer& batch, int line, uint8_t byte) = 0;

    // One MPI command and its data in one transfer: an odd command reads
    // length bytes into data, an even one writes them; every command but
    // 0x4B is preceded by the channel enable ec.
    uint32_t MpiCommand(int line, uint8_t ec, uint8_t command, uint32_t length, uint8_t* data);

    // The register protocol, one byte a transfer.
    uint32_t SendByte(int line, uint8_t byte);
    uint8_t ReceiveByte(int line);
    void WriteRegister(int line, uint8_t reg, uint8_t value);
    uint8_t ReadRegister(int line, uint8_t reg);
    // 29-bit RAM words through registers 5 to 9, after the busy bit of
    // register 4 has cleared (ten 100 ms pauses at most, shared by the two
    // waits of a read).
    void WriteRam(int line, uint32_t address, uint32_t value);
    uint32_t ReadRam(int line, uint32_t address);

protected:
    // The line's chip for a channel type.
    uint32_t AppendRead(FpgaCommandBuffer& batch, int chip);
    void AppendWrite(FpgaCommandBuffer& batch, int chip, uint8_t byte);

private:
    void WaitWhileBusy(int line, int& pauses);
};

// The line chips of a channel type: SubDeviceAddrOf (type, line).
template <int Type>
class FpgaLineChipCommandSet : public FpgaVoicePathCommandSet {
public:
    using FpgaVoicePathCommandSet::FpgaVoicePathCommandSet;

    uint32_t AppendReadByte(FpgaCommandBuffer& batch, int line) override {
        return AppendRead(batch, hardware->SubDeviceAddrOf(Type, line));
    }
    void AppendWriteByte(FpgaCommandBuffer& batch, int line, uint8_t byte) override {
        AppendWrite(batch, hardware->SubDeviceAddrOf(Type, line), byte);
    }
};

// The chips of the FXS lines (channel type 2).
class FpgaFxsCommandSet : public FpgaLineChipCommandSet<2> {
public:
    using FpgaLineChipCommandSet::FpgaLineChipCommandSet;
    static FpgaFxsCommandSet& Ref();

    // The FXS lines' echo canceller: its output to the DSP, the lines to it,
    // or the lines straight to the DSP.
    void SwitchVecToDsp();
    void SwitchLinesToVec();
    void SwitchLinesToDsp();
};

// The chips of the FXO lines (channel type 1).
class FpgaFxoCommandSet : public FpgaLineChipCommandSet<1> {
public:
    using FpgaLineChipCommandSet::FpgaLineChipCommandSet;
    static FpgaFxoCommandSet& Ref();
};

class FpgaFxoHiCommandSet : public FpgaFxoCommandSet {
public:
    using FpgaFxoCommandSet::FpgaFxoCommandSet;
    static FpgaFxoHiCommandSet& Ref();

    // The four modules' control registers: 0x80 to 0x83 set, 0x00 to 0x03
    // cleared.
    uint32_t InitModules();
    void SwitchLinesToDsp();
};
