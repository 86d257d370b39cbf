#pragma once
// DTMF caller ID received on an FXO line: the digits the DSP detects,
// framed by a header digit and a trailer digit, with a category digit after
// the header. Incomplete caller IDs end after the inter-digit gap, complete
// ones are forgotten when no ring follows in time.
//
// With the ETSI framing (header 'A', a trailer) the other forms of ETSI EN
// 300 659-1 annex B are read too: 'B' or 'D' in place of the header begins
// the reason the number is absent (B10, D1: private; B00, D2, D3 and any
// other code: not available), given as the number "_Private_" or
// "_NotAvailable_"; 'B' or 'D' after number digits begins a field that
// follows the number (a diverting number, an absence code), which is not
// part of it and does not count towards its minimum size.

#include <string>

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
    // What the digits being taken belong to.
    enum Field { kNumberField, kAbsenceField, kOtherField };
    static constexpr size_t MaxAbsenceDigits = 4;

    void newDigit(char digit);
    void start();
    void startAbsence(char code);
    void callerIdentified(bool withRingWait);
    bool etsiFraming() const;

    config::CallerIdDTMFDetectorProfile settings;
    // Header, category, number and trailer digits taken; -1 once complete.
    int16_t digitCount = 0;
    rozozi::kstring number;
    int16_t category = -1;
    Field field = kNumberField;
    // Digits of the fields that are not the number, their codes included.
    int16_t fieldDigits = 0;
    char absenceCode = 0;  // 'B' or 'D'
    std::string absence;   // the reason's digits
};
