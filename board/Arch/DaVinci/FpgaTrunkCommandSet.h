#pragma once
// The trunk modules' command sets: up to six framers with their HDLC
// controllers, the clock selection, the by-pass relays and the line
// impedance behind the FPGA. FpgaTrunkCommandSet drives the first FPGA
// generation of the modules, FpgaTrunkV2CommandSet the second; both give the
// framer library paged register access, keep shadow copies of the FPGA's
// per-link control bytes (nothing reads them back) and connect trunk
// channels in the TDM switch.

#include <cstdint>

#include "board/Arch/DaVinci/FpgaCommandSet.h"

class FpgaCommandBuffer;

constexpr int kFpgaTrunkLinks = 6;

class FpgaTrunkCommandSet : public FpgaCommandSet {
public:
    using FpgaCommandSet::FpgaCommandSet;

    // Appends the framer's page selection [69 f 00 page].
    virtual void AppendPageSelect(FpgaCommandBuffer& batch, int link, int page);
    // A framer register read in a transfer of its own; a collision of the
    // read is logged, the value returned all the same.
    virtual uint8_t ReadRegister(int link, int reg);
    // Line mode 0 to 2 in the framer control byte.
    virtual uint32_t SetLineMode(int link, int mode);
    // Clock pair 0 (bits 3/2) or 1 (bits 1/0): enabled, and on or off.
    virtual uint32_t SetClockMode(int link, int which, int on);
    virtual bool HasByPassRelay(int link);
    virtual uint32_t SetByPass(int link, int on);
    virtual int GetByPass(int link);
    // 1: 75 ohms, 2: 100 ohms, 3: 120 ohms.
    virtual uint32_t SetImpedance(int link, int type);
    virtual uint32_t SetLinkControlBit(int link, int on);
    virtual void InitializeLinks();

    // The trunk block's CPLD byte; 0 without a transfer for a link the
    // board does not have.
    uint8_t ReadCpld(int link);
    // A trunk channel to and from its echo canceller (first generation) or
    // the DSP (second).
    virtual void ConnectChannel(int link, int channel, int index);
    void ConnectLink(int link);
    void PresetAllLinesHigh();
    void PresetAllLinesLow();

    // (block << 4) | framer of the link on the framer bus.
    uint8_t FramerAddress(int link);
    // The trunk block of the link.
    int Block(int link);

    uint8_t framerControl[kFpgaTrunkLinks] = {};
    uint8_t blockControl[kFpgaTrunkLinks] = {};

protected:
    // The block control bits of a generation.
    struct KBlockBits {
        uint8_t byPass, byPassSend, impedanceHigh, impedanceLow, impedanceSend;
    };
    virtual KBlockBits BlockBits() const { return {0x40, 0x80, 0x20, 0x10, 0x80}; }
    // [49 a v 00 00] in a transfer of its own.
    uint32_t ControlWrite(uint8_t address, uint8_t value, bool trace);
    uint32_t BlockWrite(int link, uint8_t sendBit);
    void PresetAllLines(uint8_t value);
    void InitializeLinks(bool withControlBit);
    bool LinkKnown(int link, const char* operation);
};

class FpgaTrunkV2CommandSet : public FpgaTrunkCommandSet {
public:
    using FpgaTrunkCommandSet::FpgaTrunkCommandSet;

    // The set of the board's trunk generation (SystemInfo's TrunkVersion 2:
    // the second), each built on first use.
    static FpgaTrunkCommandSet& Ref();

    bool HasByPassRelay(int link) override;
    void InitializeLinks() override;
    void ConnectChannel(int link, int channel, int index) override;
    void ConnectAllLinks();

    uint32_t SelectClockLink(int link);
    uint32_t SetClockRegisters(int mode, int first);
    uint32_t ReadFramerInterrupts();
    uint8_t ReadFramerStatus();
    uint16_t ReadHdlcTxStatus(int link);
    uint16_t ReadHdlcRxStatus(int link);
    uint32_t InitFramerInterrupts();
    uint32_t ResetClockSelection();

protected:
    KBlockBits BlockBits() const override { return {0x10, 0x20, 0x02, 0x01, 0x04}; }

private:
    uint16_t ReadHdlcStatus(int link, int reg);
};

// A piece of an HDLC frame.
struct FpgaHdlcPiece {
    uint8_t* data;
    uint32_t length;
};

// Hands the pieces to the link's HDLC controller for sending, in one vector
// transfer behind the header [5F (link << 4) total]; the header's reply
// overwrites it.
uint32_t FpgaHdlcGet(int link, FpgaHdlcPiece* pieces, uint32_t count);
// Takes received bytes from the link's HDLC controller into the pieces
// (exchanged in place) behind the header [DF (link << 4) total].
uint32_t FpgaHdlcPut(int link, FpgaHdlcPiece* pieces, uint32_t count);
