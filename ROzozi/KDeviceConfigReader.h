#pragma once
// The configuration reader of a device's data file: its warnings go to the
// log as Warning lines in the owning device's context.

#include "ROzozi/KConfigReader.h"

class KLogger;

// What the reader needs of the device that owns it: the number that the
// device's log prefixes carry, read when a warning is written.
class KDeviceNumbered {
public:
    virtual int GetDeviceNumber() const = 0;

protected:
    ~KDeviceNumbered() = default;
};

class KDeviceConfigReader : public KConfigReader {
public:
    explicit KDeviceConfigReader(const KDeviceNumbered* device) : device(device) {}
    void Warning(const char* text) const override;

    static KLogger& Logger();

private:
    const KDeviceNumbered* device;
};
