#include "VX9/CallerId/CallerIdDTMFGenerator.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/vx9api.h"

namespace {
constexpr const char* DtmfDigits = "0123456789ABCD*#";
}

bool CallerIdDTMFGenerator::isValidDTMF(char digit) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    return upper != 0 && std::strchr(DtmfDigits, upper) != nullptr;
}

char CallerIdDTMFGenerator::dtmfToASCII(int value) {
    return DtmfDigits[value & 15];
}

bool CallerIdDTMFGenerator::isCallerIdentified() {
    return KChannelCommands::TestDtmf(number.c_str()) == ksSuccess;
}

char CallerIdDTMFGenerator::getCallerIdCategory(const rozozi::kstring& text,
                                                bool& defaulted) const {
    defaulted = true;
    int value = 1;
    if (!text.empty()) {
        char* end = nullptr;
        errno = 0;
        const long read = std::strtol(text.c_str(), &end, 10);
        // A negative value is no category either.
        if (end != text.c_str() && *end == '\0' && errno != ERANGE && read >= 0 && read <= 15) {
            defaulted = false;
            value = static_cast<int>(read);
        }
    }
    return dtmfToASCII(value);
}

rozozi::kstring CallerIdDTMFGenerator::DialString() const {
    rozozi::kstring digits;
    if (settings.Header)
        digits.push_back(settings.Header);
    if (settings.Category) {
        bool defaulted = false;
        digits.push_back(getCallerIdCategory(category, defaulted));
    }
    digits += number;
    if (settings.Trailer)
        digits.push_back(settings.Trailer);
    return digits;
}

uint32_t CallerIdDTMFGenerator::getCallerIdDuration() {
    if (!isCallerIdentified())
        return 0;
    const auto count =
        static_cast<uint16_t>(number.size() + (settings.Header ? 1 : 0) +
                              (settings.Category ? 1 : 0) + (settings.Trailer ? 1 : 0));
    return count * (settings.DTMFDuration + settings.DTMFPause);
}

uint32_t CallerIdDTMFGenerator::getGuardTime() {
    return settings.MinDelayToRing + (settings.BeforeRing ? 100 : 0);
}

int CallerIdDTMFGenerator::sendCallerId() {
    if (!channel)
        return ksFail;
    return KChannelCommands::DialDtmf(channel->Binding(), DialString(), settings.DTMFDuration,
                                      settings.DTMFPause);
}

bool CallerIdDTMFGenerator::operator==(const CallerIdGenerator& other) const {
    if (!CallerIdGenerator::operator==(other))
        return false;
    const auto& theirs = static_cast<const CallerIdDTMFGenerator&>(other).settings;
    return settings.Category == theirs.Category && settings.Header == theirs.Header &&
           settings.Trailer == theirs.Trailer && settings.DTMFDuration == theirs.DTMFDuration &&
           settings.DTMFPause == theirs.DTMFPause;
}
