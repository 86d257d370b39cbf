#pragma once
// The process's CT-bus configuration: which board drives the bus clock, and
// the sending of each board's bus settings. The CT-bus subsystem installs
// its implementation; until then the process has none and asking for it
// throws.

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

    static KCTbusConfig& Instance();
    // The installed object; null when the process has none.
    static KCTbusConfig* Find();
    // Replaces the process's object (null: none).
    static void Install(std::unique_ptr<KCTbusConfig> config);
};
