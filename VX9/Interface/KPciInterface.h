#pragma once
// A DSP interface of a PCI board: the interface memory is the DSP's data
// memory behind the board's bridge, reached through the interface's DSP
// accessor. The classes below it drive the interface cycle from their
// threads (interrupt-driven, polled by the shared poller, polled per
// device).

#include "VX9/Interface/KDsp.h"
#include "VX9/Interface/KInterface.h"

class KPciInterface : public KInterface {
public:
    static constexpr int NameTries = 11;
    static constexpr uint8_t NameRequest = 0x23;  // '#'

    explicit KPciInterface(rozozi::KClock* clock = nullptr) : KInterface(1, clock) {}

    void SetBridge(KBridge* bridge, std::unique_ptr<KBridgeContext> context) override;
    void IdentifyChip() override { dsp.IdentifyChip(); }
    int GetDspType() override { return dsp.GetChipType(); }
    // Asks the board for its name until it answers, at most 11 times.
    void ReadIntfName() override;
    // Loads a .qfw DSP program through the DSP accessor; a failure throws
    // KBaseInterfaceException naming this interface.
    void SendFile(const char* path) override;

    bool ReadSingleData(uint32_t address, uint16_t* word) override;
    bool WriteSingleData(uint32_t address, uint16_t word) override;
    bool ReadBlock(uint32_t address, uint16_t* words, uint32_t count) override;
    bool WriteBlock(uint32_t address, const uint16_t* words, uint32_t count) override;
    uint32_t GetDspStatusAddress() const override { return CommandArea(); }

    KDsp& Dsp() { return dsp; }

protected:
    bool ReadInterface(uint32_t address, uint8_t* bytes, int count) override;
    bool WriteInterface(uint32_t address, const uint8_t* bytes, int count) override;

private:
    KDsp dsp;
};
