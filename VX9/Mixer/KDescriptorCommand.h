#pragma once
// A raw DSP command of a board's descriptor file: a line ">" followed by the
// interface letter ("A" the first interface, "B" the second, ...) and the
// command bytes as pairs of hexadecimal digits, up to the line's end.

#include <cstdint>
#include <vector>

struct KDescriptorCommand {
    enum KStatus { kdcComplete, kdcBadPair };

    int interface = -1;
    std::vector<uint8_t> bytes;
    // A pair missing its second digit, or a character that is no digit,
    // ends the command with the bytes read before it.
    KStatus status = kdcComplete;

    static bool IsCommandLine(const char* text) { return text[0] == '>'; }
    static KDescriptorCommand Parse(const char* text);
};
