#pragma once
// The canceller implementations the manager chooses from: the Zarlink chip
// of the E1/T1 trunks behind the trunk FPGA, and the channel bits of a TI
// echo-canceller DSP.

#include <cstdint>
#include <memory>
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
    // The FPGA's Zarlink FXO path.
    static KZarlinkFxoRegisters& Fpga();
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

// One TI echo-canceller DSP: its cancelling state, one bit per channel 0-59,
// sent to the DSP as group words of 8 channels, and its boot over TI's AIS
// host protocol (ping, synchronisation, command echo) from "vec_texas.ais".
class EchoCancellerTexas {
public:
    static const KLogChannel note;
    static const KLogChannel error;

    // The AIS file is read as at most this many 32-bit words.
    static constexpr size_t kMaxImageWords = 32768;

    virtual ~EchoCancellerTexas() = default;

    // Every bit of the group mask doubled: bit 7 becomes bits 15-14, ...,
    // bit 0 bits 1-0.
    static uint16_t DoubledWord(uint8_t mask);

    // Sets or clears the channel's bit and writes its group's word; a bit of
    // 60 or more, or a DSP that has not started, is ignored.
    void SwitchChannel(uint32_t bit, bool enable);

    // Fetches "vec_texas.ais" once a process.
    static void DownloadFirmwareFiles();

    // Resets the DSP, synchronises with its boot loader, loads the image and
    // checks the control timeslots; Started tells the result.
    virtual bool Boot();

    bool Started = false;
    uint32_t DataBase = 0;
    uint32_t ControlBase = 0;
    uint8_t ChannelBits[8] = {};
    // The slot number, or for the CPU-side DSP whether its one boot is done.
    uint32_t Index = 0;

protected:
    virtual void WriteWord(uint16_t word) = 0;
    virtual uint16_t ReadWord() = 0;
    virtual void Reset() {}
    // The group's control word at the DSP's control timeslot, and the word
    // the DSP answers at its data timeslot.
    virtual void WriteGroupWord(uint16_t word, uint32_t group);
    virtual uint16_t ReadGroupWord(uint32_t group);
    virtual void SwitchControlTimeslots() = 0;

    // Each control timeslot to its data timeslot, with its trace.
    void SwitchGroups(uint32_t source, uint32_t destination);

private:
    void WriteLong(uint32_t value);
    uint32_t ReadLong();
    bool Synchronize(bool wasStarted);
    bool LoadImage(const std::vector<uint32_t>& words);
    bool SendCommand(uint32_t command);
    bool ValidateSerialCommunication();
};

// A trunk slot's DSP behind the slot's FPGA mailbox.
class EchoCancellerTexasSlot : public EchoCancellerTexas {
public:
    explicit EchoCancellerTexasSlot(uint32_t slot);

protected:
    void WriteWord(uint16_t word) override;
    uint16_t ReadWord() override;
    void SwitchControlTimeslots() override;
};

// The CPU-side DSP on the GPIO SPI link, shared by the trunks and the
// analog lines of boards with at most 60 channels; booted once a process.
class EchoCancellerTexasCpu : public EchoCancellerTexas {
public:
    static EchoCancellerTexasCpu& Ref();
    EchoCancellerTexasCpu();
    ~EchoCancellerTexasCpu() override;

    // The first call boots and reports "VEC.cpu"; later calls do nothing.
    void BootOnce();

protected:
    void WriteWord(uint16_t word) override;
    uint16_t ReadWord() override;
    void Reset() override;
    void SwitchControlTimeslots() override;

private:
    KGpioBasic* reset = nullptr;
};

// The trunks on the two slot DSPs: links 0-1 on slot 0, 2-3 on slot 1.
class EchoCancellerTexasE1Slot : public EchoCancellerInterface {
public:
    EchoCancellerTexasE1Slot();

    void DownloadFirmware() override { EchoCancellerTexas::DownloadFirmwareFiles(); }
    void InitializeDevice(uint32_t device) override;
    int IsDeviceActive(uint32_t device) override;
    void Mode(uint32_t device, uint32_t channel, bool enable) override;
    uint32_t DeviceSendTimeslot(uint32_t device, uint32_t channel) override;
    uint32_t DeviceReceiveTimeslot(uint32_t device, uint32_t channel) override;

private:
    EchoCancellerTexas* Slot(uint32_t device) const;
    std::unique_ptr<EchoCancellerTexas> slots[2];
};

// The CPU-side DSP's channels: kind 0 trunks, 1 FXO lines, 2 FXS lines.
class EchoCancellerTexasCpuChannels : public EchoCancellerInterface {
public:
    explicit EchoCancellerTexasCpuChannels(EchoCancellerTexas& dsp) : dsp(dsp) {}
    void DownloadFirmware() override { EchoCancellerTexas::DownloadFirmwareFiles(); }
    // The DSP channel of a channel of a kind; 4095 when it has none.
    uint32_t AddrR(uint32_t kind, uint32_t device, uint32_t channel);

protected:
    void BootOnce();
    void Switch(uint32_t kind, uint32_t device, uint32_t channel, bool enable);
    int Working(uint32_t kind, uint32_t device) { return dsp.Started && AddrR(kind, device, 0) < 60; }
    uint32_t Timeslot(uint32_t kind, uint32_t device, uint32_t channel, uint32_t extra);

    EchoCancellerTexas& dsp;
};

class EchoCancellerTexasE1Cpu : public EchoCancellerTexasCpuChannels {
public:
    explicit EchoCancellerTexasE1Cpu(EchoCancellerTexas& dsp = EchoCancellerTexasCpu::Ref())
        : EchoCancellerTexasCpuChannels(dsp) {}
    void InitializeDevice(uint32_t) override { BootOnce(); }
    int IsDeviceActive(uint32_t device) override { return Working(0, device); }
    void Mode(uint32_t device, uint32_t channel, bool enable) override;
    uint32_t DeviceSendTimeslot(uint32_t device, uint32_t channel) override {
        return Timeslot(0, device, channel, 0);
    }
    uint32_t DeviceReceiveTimeslot(uint32_t device, uint32_t channel) override {
        return Timeslot(0, device, channel, 60);
    }
};

class EchoCancellerTexasFXS : public EchoCancellerTexasCpuChannels {
public:
    explicit EchoCancellerTexasFXS(EchoCancellerTexas& dsp = EchoCancellerTexasCpu::Ref())
        : EchoCancellerTexasCpuChannels(dsp) {}
    void Initialize() override { BootOnce(); }
    int IsActive() override { return Working(2, 0); }
    void Mode(uint32_t channel, bool enable) override;
    uint32_t SendTimeslot(uint32_t channel) override { return Timeslot(2, 0, channel, 0); }
    uint32_t ReceiveTimeslot(uint32_t channel) override { return Timeslot(2, 0, channel, 60); }
};

class EchoCancellerTexasFXO : public EchoCancellerTexasCpuChannels {
public:
    explicit EchoCancellerTexasFXO(EchoCancellerTexas& dsp = EchoCancellerTexasCpu::Ref())
        : EchoCancellerTexasCpuChannels(dsp) {}
    void InitializeDevice(uint32_t) override { BootOnce(); }
    int IsDeviceActive(uint32_t device) override { return Working(1, device); }
    void Mode(uint32_t channel, bool enable) override;
    uint32_t DeviceSendTimeslot(uint32_t device, uint32_t channel) override {
        return Timeslot(1, device, channel, 0);
    }
    uint32_t DeviceReceiveTimeslot(uint32_t device, uint32_t channel) override {
        return Timeslot(1, device, channel, 60);
    }
};
