#pragma once
// The text form of the binary SIP INFO data between the API and the VoIP
// gateway: 3 bytes become 4 characters from blank (0x20) to underscore
// (0x5F), without length character or line breaks.

#include <cstddef>
#include <string>

class KUUEncDec {
public:
    static void StepCodeToUU(const unsigned char* in, unsigned char* out);
    static void StepDecodeFromUU(const unsigned char* in, unsigned char* out);
    static void CodeToUU(const unsigned char* bytes, int count, std::string* text);
    // Decodes at most capacity bytes (the API's data area holds 248) and
    // returns how many were written; the rest of a longer text is dropped.
    static int DecodeFromUU(const std::string* text, unsigned char* out, size_t capacity);
};
