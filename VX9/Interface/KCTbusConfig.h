#pragma once
// The process's CT-bus configuration: which board drives the bus clock, and
// the sending of each board's bus settings. The first use installs the
// boards' own configuration (KCTbusClockConfig) unless another was
// installed before.

#include <memory>

class KMixerDevice;

class KCTbusConfig {
public:
    virtual ~KCTbusConfig() = default;
    // Checks the clock master and slave layout of all boards.
    virtual void CheckConfigCTbus() = 0;
    // Sets the device's bus function to "Not connected" and sends its bus
    // settings to the board; a board without a CT bus throws.
    virtual void ConfigDevice(KMixerDevice* device, bool start) = 0;
    // Joins a board whose bus the boards share (the GSM boards) to the
    // configuration and sends its bus settings.
    virtual void AddDevice(KMixerDevice* device, bool start) = 0;

    // The installed configuration, installing KCTbusClockConfig when none is.
    static KCTbusConfig& Instance();
    // The installed object; null when the process has none.
    static KCTbusConfig* Find();
    // Replaces the process's object (null: none).
    static void Install(std::unique_ptr<KCTbusConfig> config);
};

// The boards' CT-bus configuration: a board configured as clock master gets
// the 15 clock settings; boards added to the bus become slaves.
class KCTbusClockConfig : public KCTbusConfig {
public:
    static constexpr uint8_t SettingCommand = 0x50;
    static constexpr int SettingCount = 15;
    static const uint8_t MasterSettings[SettingCount];

    KCTbusClockConfig();
    void CheckConfigCTbus() override {}
    // A board without a CT bus throws a device exception.
    void ConfigDevice(KMixerDevice* device, bool start) override;
    void AddDevice(KMixerDevice* device, bool start) override;
    // The first DSP board of type 9 or 8 becomes the clock master.
    void CheckForAlternativeCTBusMaster();
    int GetMasterDevice() const { return masterDevice; }

private:
    int masterDevice = -1;
};
