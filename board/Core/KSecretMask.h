#pragma once
// Hides the arguments of the SIM's PIN commands (AT+CPIN=, AT+CPWD=) in
// the modem traces, in the command and in its echo alike, also when a
// command arrives in pieces: up to its end (CR, LF or ';') every byte shows
// as **. One mask follows one direction of one modem.

#include <cctype>
#include <cstdint>
#include <string>

class KSecretMask {
public:
    // True when the byte, the next of the stream, is to be hidden.
    bool Hides(uint8_t byte) {
        if (inside) {
            if (byte == '\r' || byte == '\n' || byte == ';')
                inside = false;
            return inside;
        }
        recent = (recent + char(std::toupper(byte))).substr(recent.size() >= 6 ? 1 : 0);
        inside = recent == "+CPIN=" || recent == "+CPWD=";
        return false;
    }

private:
    std::string recent;
    bool inside = false;
};
