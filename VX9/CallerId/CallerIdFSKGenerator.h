#pragma once
// FSK caller ID sent on an FXS line: the generator builds the whole message
// (SDMF or MDMF of Telcordia GR-30 / ETSI EN 300 659, or raw bytes) when the
// make-call arrives, and hands it to the channel's DSP when the ring
// scheduler says so. The DSP sends channel seizure, mark signal and the
// message bytes as FSK tones.

#include "ROzozi/KLogger.h"
#include "ROzozi/KTime.h"
#include "VX9/CallerId/CallerIdGenerator.h"
#include "VX9/CallerId/FSKBuffer.h"

class CallerIdFSKGenerator : public CallerIdGenerator {
public:
    static constexpr size_t MaxTextLength = 20;
    static constexpr unsigned BitsPerSecond = 1200;
    static KLogger Logger;
    // Where the message's date-time comes from: the host's local time,
    // unless a test sets another source (null goes back to it).
    using KLocalTime = void (*)(rozozi::time::KSystemTime* time);
    static void SetLocalTime(KLocalTime source);

    explicit CallerIdFSKGenerator(const config::CallerIdFSKGeneratorProfile& settings = {})
        : settings(settings) {}
    // The settings only: no caller and no message.
    CallerIdFSKGenerator(const CallerIdFSKGenerator& other)
        : CallerIdGenerator(), settings(other.settings) {}

    int setParameters(KMakeCallParams* params) override;
    bool isCallerIdentified() override;
    uint32_t getCallerIdDuration() override;
    uint32_t getGuardTime() override;
    int sendCallerId() override;

    // An SDMF or MDMF message; false with Format UNFORMATTED, for empty texts
    // and for MDMF texts that are not printable (name) or digits (number).
    bool setFormattedData(const char* name, const char* number);
    // The message is the bytes themselves; only with Format UNFORMATTED.
    bool setUnformattedData(const unsigned char* bytes, unsigned short n);
    const unsigned char* getCallerIdData(unsigned short& n) const;
    void stop() { message.flush(); }
    bool start() { return true; }

    bool instanceOf(Classes id) const override { return id == kAnyCallerId || id == kFskCallerId; }
    bool operator==(const CallerIdGenerator& other) const override;
    std::unique_ptr<CallerIdGenerator> clone() const override {
        return std::make_unique<CallerIdFSKGenerator>(*this);
    }
    const config::CallerIdFSKGeneratorProfile& Settings() const override { return settings; }

protected:
    Classes ClassId() const override { return kFskCallerId; }

private:
    void AppendDateTime();

    config::CallerIdFSKGeneratorProfile settings;
    FSKBuffer message;
};
