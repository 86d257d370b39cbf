// An application of the client library that exchanges raw SS7 messages
// through the API server, driven line by line by the test:
//   - each line read from standard input is a message in hex octets (SIO,
//     routing label, user part), handed to vx9Ss7SendCustomMessage; its
//     length and the result are printed as "sent <n> octets: <result>";
//   - each message the registered callback receives is printed as
//     "received si <n>: <hex octets>".
// "started" is printed once the library has started and the callback is
// registered; the end of the input stops the library (exit 0). Exit 2: the
// library did not start.

#include <cctype>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "vx9api.h"

// Declared by the application: the two SS7 functions of the client library
// are in no installed header.
extern "C" {
VX9_API int vx9Ss7SendCustomMessage(const char* bytes, int size);
VX9_API int vx9Ss7RegisterReceivedMessageCallback(int (*handler)(unsigned char serviceIndicator,
                                                                 const unsigned char* bytes,
                                                                 unsigned int size));
}

namespace {

std::mutex output;

void PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> hold(output);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Hex(const unsigned char* bytes, unsigned size) {
    std::string text;
    char octet[4];
    for (unsigned n = 0; n < size; ++n) {
        std::snprintf(octet, sizeof octet, n ? " %02x" : "%02x", bytes[n]);
        text += octet;
    }
    return text;
}

int Received(unsigned char serviceIndicator, const unsigned char* bytes, unsigned int size) {
    PrintLine("received si " + std::to_string(unsigned(serviceIndicator)) + ": " +
              Hex(bytes, bytes ? size : 0));
    return 0;
}

// The octets of a line of hex pairs separated by blanks; false for anything else.
bool ParseHex(const std::string& line, std::vector<char>& bytes) {
    std::string digits;
    for (char c : line) {
        if (c == ' ' || c == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    if (digits.size() % 2 != 0)
        return false;
    for (size_t n = 0; n < digits.size(); n += 2)
        bytes.push_back(static_cast<char>(std::stoul(digits.substr(n, 2), nullptr, 16)));
    return true;
}

}  // namespace

int main() {
    if (const char* failure = vx9Start(3, 0, 0)) {
        std::fprintf(stderr, "vx9Start: %s\n", failure);
        return 2;
    }
    vx9Ss7RegisterReceivedMessageCallback(&Received);
    PrintLine("started");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<char> bytes;
        if (!ParseHex(line, bytes)) {
            PrintLine("not a message: " + line);
            continue;
        }
        const int result = vx9Ss7SendCustomMessage(bytes.data(), int(bytes.size()));
        PrintLine("sent " + std::to_string(bytes.size()) + " octets: " + std::to_string(result));
    }
    vx9Stop();
    return 0;
}
