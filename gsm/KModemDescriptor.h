#pragma once
// One line per GSM channel's modem in the system summary: model, firmware
// revision and serial number, written once per channel object, under one
// header per process.

#include <atomic>

class KModemDescriptor {
public:
    // Writes nothing once this descriptor has written its line, or while the
    // API monitor is absent.
    void Describe(unsigned device, unsigned channel, const char* model, const char* fwVersion,
                  const char* serial);

    bool IsDescribed() const { return described; }

    static std::atomic<bool> ModemDescriptionSessionStarted;

private:
    bool described = false;
};
