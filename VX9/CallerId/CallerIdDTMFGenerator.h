#pragma once
// DTMF caller ID sent on an FXS line: header digit, category digit, the
// caller's number and trailer digit, dialled as one string through the
// channel's DTMF sender before the first ring.

#include "VX9/CallerId/CallerIdGenerator.h"

class CallerIdDTMFGenerator : public CallerIdGenerator {
public:
    explicit CallerIdDTMFGenerator(const config::CallerIdDTMFGeneratorProfile& settings = {})
        : settings(settings) {}
    CallerIdDTMFGenerator(const CallerIdDTMFGenerator& other) = default;

    // A number of DTMF digit characters only.
    bool isCallerIdentified() override;
    uint32_t getCallerIdDuration() override;
    uint32_t getGuardTime() override;
    int sendCallerId() override;

    // The category character of "fxs_categ_a": a decimal value of 0 to 15,
    // else '1' with defaulted set.
    char getCallerIdCategory(const rozozi::kstring& text, bool& defaulted) const;
    static bool isValidDTMF(char digit);
    // The character at (value AND 15) of "0123456789ABCD*#".
    static char dtmfToASCII(int value);
    // The string sendCallerId dials.
    rozozi::kstring DialString() const;

    bool instanceOf(Classes id) const override { return id == kAnyCallerId || id == kDtmfCallerId; }
    bool operator==(const CallerIdGenerator& other) const override;
    std::unique_ptr<CallerIdGenerator> clone() const override {
        return std::make_unique<CallerIdDTMFGenerator>(*this);
    }
    const config::CallerIdDTMFGeneratorProfile& Settings() const override { return settings; }

protected:
    Classes ClassId() const override { return kDtmfCallerId; }

private:
    config::CallerIdDTMFGeneratorProfile settings;
};
