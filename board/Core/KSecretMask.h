#pragma once
// Hides the secrets of the SIM's commands in the modem traces, in the
// command and in its echo alike, also when a command arrives in pieces:
// every argument of AT+CPIN= and AT+CPWD=, and the password of AT+CLCK=
// (its third argument on: the facility and the mode stay readable, they are
// what a trace is read for), up to the command's end (CR, LF or ';'); a
// hidden byte shows as **. One mask follows one direction of one modem.

#include <cctype>
#include <cstdint>
#include <string>

class KSecretMask {
public:
    // True when the byte, the next of the stream, is to be hidden.
    bool Hides(uint8_t byte) {
        if (inside != Inside::None) {
            if (byte == '\r' || byte == '\n' || byte == ';') {
                inside = Inside::None;
                return false;
            }
            if (inside == Inside::Arguments || commas >= 2)
                return true;
            if (byte == ',')
                ++commas;
            return false;
        }
        recent = (recent + char(std::toupper(byte))).substr(recent.size() >= 6 ? 1 : 0);
        if (recent == "+CPIN=" || recent == "+CPWD=")
            inside = Inside::Arguments;
        else if (recent == "+CLCK=") {
            inside = Inside::Lock;
            commas = 0;
        }
        return false;
    }

private:
    enum class Inside { None, Arguments, Lock };
    std::string recent;
    Inside inside = Inside::None;
    int commas = 0;
};
