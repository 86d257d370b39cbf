#pragma once
// An interface's path into its DSP's memory through the board's bridge: a
// DSP with 24-bit program memory and 16-bit data memory behind an indirect
// port, where an address word selects the memory (bit 14: data memory) and
// consecutive transfers advance it. Every bridge call holds the device's
// mutex. The interface memory carries one byte per word, in the word's
// upper half. Address -1 continues at the current address.

#include <cstdint>
#include <mutex>

#include "VX9/Neighbours/KBridge.h"

class KDsp {
public:
    static constexpr int Continue = -1;

    // The context stays the interface's; the mutex is the device's.
    void SetBridge(KBridge* bridge, KBridgeContext* context, std::recursive_mutex* deviceMutex);
    void SetBases(uint32_t dataMemory, uint32_t programMemory);
    uint32_t DataMemoryBase() const { return dataBase; }
    uint32_t ProgramMemoryBase() const { return programBase; }

    // A failed selection throws KBaseInterfaceException with the bridge's text.
    void SetAddr(int address);
    bool ReadSingleData(int address, uint16_t* word);
    bool WriteSingleData(int address, uint16_t word);
    // Raw bytes; a length of 0 throws.
    bool ReadBuffer(int address, void* buffer, int bytes);
    bool WriteBuffer(int address, const void* buffer, int bytes);
    // Interface bytes, one per data word.
    bool WriteInterface(int address, const uint8_t* bytes, int count);
    bool ReadInterface(int address, uint8_t* bytes, int count);
    // 24-bit instructions, one per 32-bit value.
    bool WriteProgram(int address, const uint32_t* words, int count);
    bool ReadProgram(int address, uint32_t* words, int count);
    // 0 the interrupt came, 2 time-out, 1 failure.
    int WaitIntr(int milliseconds);
    // count zero bytes at the data-memory base.
    void ClearDM(int count);
    // Tells the two DSP chips apart by whether data addresses 0x6000 and
    // 0x4000 alias; answers the word read back.
    uint16_t IdentifyChip();
    int GetChipType() const { return chipType; }
    // Loads a .qfw DSP program file, checking each block against what the
    // DSP reads back; the DSP starts when the held-back first instruction
    // of the program at the program-memory base is written, last. Any
    // failure throws KBaseInterfaceException; the whole load holds the
    // device's mutex.
    void SendFile(const char* path);

private:
    KBridge& Bridge() const;
    // The sum of a block's words as the DSP reads them back; false when a
    // read fails.
    bool ReadBackSum(bool program, uint32_t start, uint32_t words, uint32_t& sum);
    template <typename Call>
    auto Held(Call call);

    KBridge* bridge = nullptr;
    KBridgeContext* context = nullptr;
    std::recursive_mutex* mutex = nullptr;
    uint32_t dataBase = 0;
    uint32_t programBase = 0;
    int chipType = 1;
};
