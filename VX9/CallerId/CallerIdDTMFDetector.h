#pragma once
// DTMF caller ID received on an FXO line: the digits the DSP detects,
// framed by a header digit and a trailer digit, with a category digit after
// the header. Incomplete caller IDs end after the inter-digit gap, complete
// ones are forgotten when no ring follows in time.

#include "VX9/CallerId/CallerIdDetector.h"

class CallerIdDTMFDetector : public CallerIdDetector {
public:
    static constexpr size_t MaxNumberDigits = 20;
    enum TimerSlot : unsigned { kInterDigitTimer = 0, kRingWaitTimer = 1 };

    explicit CallerIdDTMFDetector(const config::CallerIdDTMFDetectorProfile& settings = {})
        : settings(settings) {}
    CallerIdDTMFDetector(const CallerIdDTMFDetector& other)
        : CallerIdDetector(other), settings(other.settings) {}

    bool isCallerIdentified() override { return !number.empty(); }
    void reset() override;
    void onRing(bool ringOn) override;
    bool onData(unsigned char digit) override;
    int getCallerId(unsigned& category, rozozi::kstring& number, rozozi::kstring& name) override;
    bool getCallerIdHeader(char& header) override;

    bool hasMinimumDigitCount() const;
    // '1'..'9' 1..9, '0' 10, '*' 11, '#' 12, 'A'..'C' 13..15, 'D' 0; others themselves.
    static int aSCIIToDtmf(char digit);

    bool instanceOf(Classes id) const override { return id == kAnyCallerId || id == kDtmfCallerId; }
    bool operator==(const CallerIdDetector& other) const override;
    std::unique_ptr<CallerIdDetector> clone() const override {
        return std::make_unique<CallerIdDTMFDetector>(*this);
    }
    const config::CallerIdDTMFDetectorProfile& Settings() const override { return settings; }
    int16_t GetDigitCount() const { return digitCount; }

protected:
    Classes ClassId() const override { return kDtmfCallerId; }
    void OnTimer(unsigned slot) override;

private:
    void newDigit(char digit);
    void start();
    void callerIdentified(bool withRingWait);

    config::CallerIdDTMFDetectorProfile settings;
    // Header, category, number and trailer digits taken; -1 once complete.
    int16_t digitCount = 0;
    rozozi::kstring number;
    int16_t category = -1;
};
