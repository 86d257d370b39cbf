#pragma once
// Classifies one received modem line by its prefix and cuts the rest into
// text parameters: commas separate them, a double-quoted stretch keeps its
// commas and loses its quotes.

#include <string>
#include <vector>

#include "gsm/ModemStates.h"

// A modem's text as it may stand in a log line: every control character
// (C0, DEL and C1, the latter also in its UTF-8 form) becomes \xHH, so that
// the modem can neither end the line nor drive a terminal that shows it.
// Other UTF-8 sequences and other single bytes stay as they are.
std::string PrintableModemText(const std::string& text);

class KATEventParser {
public:
    static constexpr size_t TextSize = 1024;
    static constexpr int MaxParams = 255;
    // Index = the ModemEvents value of lines that begin with the text;
    // entries 0 to 45 are matched, 46 only names unrecognised lines.
    static const char* const ModemEventName[ModemEventCount];

    // The line comes without its terminator and must not be empty (an empty
    // line throws std::out_of_range).
    explicit KATEventParser(const std::string& line);

    void Parse(const std::string& line);
    // One plus the commas outside double quotes.
    static int CountParams(const char* text);
    unsigned char StripParams();

    // Parameter i, or null when i is not below count.
    const char* GetParam(unsigned char i) const;
    // The same, but an empty text instead of null.
    const char* GetSafeParam(unsigned char i) const;
    // Parameter i read as a decimal number up to its first non-digit; a
    // missing parameter reads as 0.
    int GetNumber(unsigned char i) const;

    // After parsing: the parameter text (for an unrecognised line the whole
    // line), at most TextSize - 1 characters.
    char text[TextSize];
    std::vector<std::string> params;
    int count = 0;
    ModemEvents event = meUnknown;
};
