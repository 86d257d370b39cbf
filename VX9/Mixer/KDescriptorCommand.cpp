#include "VX9/Mixer/KDescriptorCommand.h"

#include <cctype>

namespace {

bool IsPrintable(char c) {
    return std::isprint(static_cast<unsigned char>(c)) != 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

}  // namespace

KDescriptorCommand KDescriptorCommand::Parse(const char* text) {
    KDescriptorCommand command;
    if (!IsCommandLine(text) || !IsPrintable(text[1]))
        return command;
    command.interface = text[1] - 'A';
    for (const char* pair = text + 2; IsPrintable(pair[0]); pair += 2) {
        const int high = HexValue(pair[0]);
        const int low = IsPrintable(pair[1]) ? HexValue(pair[1]) : -1;
        if (high < 0 || low < 0) {
            command.status = kdcBadPair;
            break;
        }
        command.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return command;
}
