#include "VX9/Config/CallerIdProfile.h"

#include <cctype>
#include <cstring>

namespace config {

bool CallerIdProfile::ValidateRings(KCheckMessages& messages) {
    bool valid = CheckRange<int16_t>(messages, "NumOfSkippedRings", NumOfSkippedRings, 0,
                                     MaxSkippedRings, 0);
    if (BeforeRing && NumOfSkippedRings > 0) {
        messages.push_back(
            rozozi::fstring("Before ring caller id, ignored parameter 'NumOfSkippedRings' (%d).",
                            static_cast<int>(NumOfSkippedRings)));
        NumOfSkippedRings = 0;
        valid = false;
    }
    return valid;
}

bool CallerIdProfile::isValidDTMF(char digit) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    return upper != 0 && std::strchr("0123456789ABCD*#", upper) != nullptr;
}

bool CallerIdProfile::CheckDigit(KCheckMessages& messages, const char* name, char& value,
                                 char def) {
    if (value == 0 || isValidDTMF(value))
        return true;
    messages.push_back(rozozi::fstring("Invalid parameter '%s' (%c), using default value (%c).",
                                       name, value, def));
    value = def;
    return false;
}

}  // namespace config
