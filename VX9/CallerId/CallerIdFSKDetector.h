#pragma once
// FSK caller ID received on an FXO line. The DSP demodulates the tones and
// reports every character; the detector frames and decodes the message,
// switches the DSP's FSK detection of a module on for the window in which
// the caller ID is expected (before the first ring, or between the rings
// after the skipped ones), and forgets a caller ID that no ring follows.

#include "ROzozi/KLogger.h"
#include "VX9/CallerId/CallerIdDetector.h"
#include "VX9/CallerId/CallerIdFSKDecoder.h"

class CallerIdFSKDetector : public CallerIdFSKDecoder, public CallerIdDetector {
public:
    enum TimerSlot : unsigned { kRingWaitTimer = 0 };
    static KLogger Logger;

    explicit CallerIdFSKDetector(const config::CallerIdFSKDetectorProfile& settings = {})
        : settings(settings) {}
    CallerIdFSKDetector(const CallerIdFSKDetector& other)
        : CallerIdFSKDecoder(), CallerIdDetector(other), settings(other.settings) {}

    bool onData(unsigned char byte) override { return receive(byte); }
    bool isCallerIdentified() override { return CallerIdFSKDecoder::isCallerIdentified(); }
    int getCallerId(unsigned& category, rozozi::kstring& number, rozozi::kstring& name) override {
        return CallerIdFSKDecoder::getCallerId(category, number, name);
    }
    void reset() override;
    void onRing(bool ringOn) override;

    bool instanceOf(Classes id) const override { return id == kAnyCallerId || id == kFskCallerId; }
    std::unique_ptr<CallerIdDetector> clone() const override {
        return std::make_unique<CallerIdFSKDetector>(*this);
    }
    const config::CallerIdFSKDetectorProfile& Settings() const override { return settings; }
    int32_t GetRingCount() const { return ringCount; }

protected:
    Classes ClassId() const override { return kFskCallerId; }
    void onSuccess() override;
    void onFail(const char* text) override;
    void OnTimer(unsigned slot) override;

private:
    // Switches the DSP's FSK detection of a module's line.
    void enableDetector(bool on);
    void Log(KLogLevel level, const char* format, ...) const KPRINTF_FORMAT(3, 4);

    config::CallerIdFSKDetectorProfile settings;
    int32_t ringCount = 0;
};
