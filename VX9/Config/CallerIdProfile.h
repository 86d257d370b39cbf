#pragma once
// The settings that every caller-ID profile of callerid.yaml has, and the
// checks on them. A check that fails appends its message, puts the value it
// names back to its default and makes validate answer false.

#include <cstdint>
#include <list>

#include "ROzozi/kstring.h"

namespace config {

using KCheckMessages = std::list<rozozi::kstring>;

class CallerIdProfile {
public:
    static constexpr int16_t MaxSkippedRings = 4;

    virtual ~CallerIdProfile() = default;

    // Checks and corrects the settings.
    virtual bool validate(KCheckMessages& messages) = 0;
    // Appends one line per setting.
    virtual void info(rozozi::kstring& text) const = 0;

    bool isBeforeRing() const { return BeforeRing; }
    int16_t getNumOfSkippedRings() const { return BeforeRing ? 0 : NumOfSkippedRings; }

    bool BeforeRing = false;
    int16_t NumOfSkippedRings = 0;

protected:
    // The rules on the skipped rings, which every profile runs first.
    bool ValidateRings(KCheckMessages& messages);

    // Out of [min, max]: the range message and the default.
    template <typename T>
    static bool CheckRange(KCheckMessages& messages, const char* name, T& value, long min, long max,
                           T def) {
        if (value >= min && value <= max)
            return true;
        messages.push_back(
            rozozi::fstring("Out of range parameter '%s' (%d), using default value (%d).", name,
                            static_cast<int>(value), static_cast<int>(def)));
        value = def;
        return false;
    }

    // A header or trailer that is set and not a DTMF digit becomes the default.
    static bool CheckDigit(KCheckMessages& messages, const char* name, char& value, char def);
    static bool isValidDTMF(char digit);
    // A header or trailer of 0 is shown as '-'.
    static char Shown(char digit) { return digit ? digit : '-'; }
    static const char* Text(bool value) { return value ? "true" : "false"; }
};

}  // namespace config
