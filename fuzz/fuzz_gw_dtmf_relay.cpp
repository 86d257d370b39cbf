// The body of a far end's INFO of type application/dtmf-relay as the
// gateway reads it (RelaySignal): the value of its first "Signal=" line,
// the key's case and the blanks around key and value aside; a one-character
// value is the digit the gateway raises. The input is the body.
//
// Invariants: a signal read holds no line end and no blank at either end;
// its line's key is "Signal" (blanks aside, any case) and its value is the
// signal (blanks aside); no line before it has such a key; the signal
// written again as the gateway writes its own ("Signal= x\r\nDuration= 160")
// reads back the same. A body without a signal has no line of that key.

#include <strings.h>

#include <cstdlib>
#include <string>

#include "gw/KGwSscEvent.h"
#include "sipkit/KSipText.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the line (without its LF) has the key "Signal" before its first
// '=', and that line's value.
bool SignalLine(const std::string& line, std::string& value) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    size_t from = 0, to = equals;
    while (from < to && IsBlank(line[from])) ++from;
    // A key's trailing CRs go with its blanks, as with any value the kit trims.
    while (to > from && (IsBlank(line[to - 1]) || line[to - 1] == '\r')) --to;
    if (to - from != 6 || strncasecmp(line.c_str() + from, "signal", 6) != 0)
        return false;
    value = sipkit::Trimmed(line.substr(equals + 1));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string signal = "unset";
    const bool read = voip::RelaySignal(body, signal);
    // The first line of that key, by a walk of the lines of its own.
    bool found = false;
    std::string expected;
    for (size_t at = 0; at <= body.size() && !found;) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        found = SignalLine(body.substr(at, end - at), expected);
        at = end + 1;
    }
    Require(read == found);
    if (!read) {
        Require(signal == "unset");
        return 0;
    }
    Require(signal == expected);
    Require(signal.find('\n') == std::string::npos);
    Require(signal.empty() || (!IsBlank(signal.front()) && !IsBlank(signal.back()) && signal.back() != '\r'));
    // The gateway's own form of the body, for a one-character signal.
    if (signal.size() == 1) {
        std::string again;
        Require(voip::RelaySignal("Signal= " + signal + "\r\nDuration= 160", again));
        Require(again == signal);
    }
    return 0;
}
