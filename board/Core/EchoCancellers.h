#pragma once
// The canceller implementations the manager chooses from: the Zarlink chip
// of the E1/T1 trunks behind the trunk FPGA, and the channel bits of a TI
// echo-canceller DSP.

#include <cstdint>
#include <string>
#include <vector>

#include "board/Core/BoardLoggers.h"
#include "board/Core/EchoCancellerManager.h"

class KGpioBasic;

// The register file of the trunks' Zarlink chips: chip = device.
class KZarlinkE1Registers {
public:
    virtual ~KZarlinkE1Registers() = default;
    virtual void Write(uint32_t chip, uint32_t reg, uint8_t value) = 0;
    virtual uint8_t Read(uint32_t chip, uint32_t reg) = 0;
    // The FPGA's Zarlink E1 path.
    static KZarlinkE1Registers& Fpga();
};

class EchoCancellerZarlinkE1 : public EchoCancellerInterface {
public:
    static const KLogChannel note;
    static const KLogChannel error;

    explicit EchoCancellerZarlinkE1(KZarlinkE1Registers& registers = KZarlinkE1Registers::Fpga())
        : registers(registers) {}

    void InitializeDevice(uint32_t device) override;
    int IsDeviceActive(uint32_t device) override;
    void Mode(uint32_t device, uint32_t channel, bool enable) override;
    uint32_t DeviceSendTimeslot(uint32_t device, uint32_t channel) override;
    uint32_t DeviceReceiveTimeslot(uint32_t device, uint32_t channel) override;

private:
    KZarlinkE1Registers& registers;
    std::vector<bool> working;  // one per device set up
};

// The base board's FXS lines: one Zarlink chip on the external bus, reached
// through /dev/kaemecu.
class EchoCancellerZarlinkFXS : public EchoCancellerInterface {
public:
    static const KLogChannel note;
    static const KLogChannel error;

    ~EchoCancellerZarlinkFXS() override;

    void DownloadFirmware() override;
    void Initialize() override;
    int IsActive() override { return present ? 1 : 0; }
    void Mode(uint32_t channel, bool enable) override;
    uint32_t SendTimeslot(uint32_t channel) override { return channel + 384; }
    uint32_t ReceiveTimeslot(uint32_t channel) override { return channel + 416; }

private:
    class KBusRegisters;
    void WriteRegister(uint32_t reg, uint8_t value);
    uint8_t ReadRegister(uint32_t reg);

    int descriptor = -1;
    bool present = false;
    KGpioBasic* outputEnable = nullptr;
};

// The FXO modules' Zarlink chips (4 channels a module) with their firmware:
// register accesses name a memory selector (0, 1, 2) and an access kind
// (2, 3, 4).
class KZarlinkFxoRegisters {
public:
    virtual ~KZarlinkFxoRegisters() = default;
    virtual void SelectModule(uint32_t device) = 0;
    virtual void Write(uint32_t device, uint32_t selector, uint32_t kind, uint32_t address,
                       uint32_t value) = 0;
    virtual uint32_t Read(uint32_t device, uint32_t selector, uint32_t kind, uint32_t address) = 0;
};

class EchoCancellerZarlinkFXO : public EchoCancellerInterface {
public:
    static const KLogChannel note;
    static const KLogChannel error;

    explicit EchoCancellerZarlinkFXO(KZarlinkFxoRegisters& registers) : registers(registers) {}

    void DownloadFirmware() override;
    void InitializeDevice(uint32_t device) override;
    int IsDeviceActive(uint32_t device) override;
    void Mode(uint32_t channel, bool enable) override { Mode(channel / 4, channel % 4, enable); }
    void Mode(uint32_t device, uint32_t channel, bool enable) override;
    uint32_t DeviceSendTimeslot(uint32_t device, uint32_t channel) override;
    uint32_t DeviceReceiveTimeslot(uint32_t device, uint32_t channel) override;

    // Loads "vec_fxo.img" (image) or "vec_fxo.cr" (configuration) text: the
    // hexadecimal digits in groups, everything else skipped; the file's end
    // ends the load. False when the header is incomplete.
    bool LoadImage(uint32_t device, const std::string& text);
    bool LoadConfiguration(uint32_t device, const std::string& text);

private:
    bool Boot(uint32_t device, const std::string& image, const std::string& configuration);
    void Set(uint32_t device, uint32_t address, uint32_t value) { registers.Write(device, 0, 2, address, value); }
    uint32_t Get(uint32_t device, uint32_t address) { return registers.Read(device, 0, 2, address); }

    KZarlinkFxoRegisters& registers;
    std::vector<bool> working;
};

// One TI echo-canceller DSP's cancelling state, one bit per channel 0-59,
// sent to the DSP as group words of 8 channels.
class EchoCancellerTexas {
public:
    virtual ~EchoCancellerTexas() = default;

    // Every bit of the group mask doubled: bit 7 becomes bits 15-14, ...,
    // bit 0 bits 1-0.
    static uint16_t DoubledWord(uint8_t mask);

    // Sets or clears the channel's bit and writes its group's word; a bit of
    // 60 or more, or a DSP that has not started, is ignored.
    void SwitchChannel(uint32_t bit, bool enable);

    bool Started = false;
    uint8_t ChannelBits[8] = {};

protected:
    virtual void WriteGroupWord(uint16_t word, uint32_t group) = 0;
};
