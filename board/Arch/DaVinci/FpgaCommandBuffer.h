#pragma once
// The FPGA command stream: every access to the hardware behind the FPGA
// (framers, the TDM switch, modem UARTs, line chips, echo cancellers) is a
// sequence of FPGA commands sent over the control port in one full-duplex
// transfer; bytes the FPGA answers are sent as the placeholder 0xCC and the
// answer is the reply byte at the same position.
//
// FpgaCommandBuffer is a batch of command bytes over storage the caller
// provides, sent in one transfer; its reply goes to a buffer of its own or
// over the sent bytes in place.

#include <cstdint>
#include <initializer_list>

constexpr uint8_t kFpgaAnswer = 0xCC;
// Trunk links whose framer page a batch keeps.
constexpr int kFpgaPagedLinks = 4;

// One transfer of the bytes without reply; with trace the bridge logs them.
uint32_t FpgaSendCommand(uint32_t length, const uint8_t* bytes, bool trace);

class FpgaCommandBuffer {
public:
    FpgaCommandBuffer(uint8_t* storage, uint32_t capacity);
    FpgaCommandBuffer(const FpgaCommandBuffer&) = delete;
    FpgaCommandBuffer& operator=(const FpgaCommandBuffer&) = delete;

    // Empties the batch and forgets the pages selected in it.
    void Reset();
    // One transfer of the batch into the reply buffer, without trace; a
    // failure is logged and returned. The batch stays as it is.
    uint32_t Send();
    uint32_t SendTo(uint8_t* replyBuffer);
    // Sends a non-empty batch and empties it; true when it went through.
    bool Flush();
    // One framer register write, the page selected first when the link's
    // page in this batch differs. Links 0 to 3 only.
    void WriteTrunkRegister(int link, int reg, uint8_t value);

    // Appends the bytes; false (nothing appended) when they do not fit.
    bool Append(std::initializer_list<uint8_t> bytes);
    bool Append(const uint8_t* bytes, uint32_t count);
    uint32_t Length() const { return uint32_t(cursor - begin); }
    // The reply byte at a position; 0xCC at or beyond the capacity.
    uint8_t Answer(uint32_t position) const;

    const uint32_t capacity;
    uint8_t* const begin;
    uint8_t* cursor;
    uint8_t* reply;
    // The framer page last selected in this batch per link, -1 for none.
    int16_t page[kFpgaPagedLinks];
};

// A framer register write in a batch of its own; true when it was sent.
bool FpgaWriteTrunkRegister(int link, int reg, uint8_t value);
