// The lines a GSM modem sends, as its link cuts them at CR and LF. Each
// non-empty line is classified and cut into parameters by one parser, as the
// modem's reader reuses it: the parameters are as many as the count says,
// at most the largest count, each no longer than the kept text, and the lookups of
// any index answer without reading past them.

#include <cstdlib>
#include <cstring>
#include <string>

#include "gsm/KATEventParser.h"

namespace {

void Check(const KATEventParser& parser) {
    // The text is cut into its parameters in place, but stays terminated.
    if (strnlen(parser.text, KATEventParser::TextSize) >= KATEventParser::TextSize) abort();
    if (parser.count < 0 || parser.count > KATEventParser::MaxParams ||
        size_t(parser.count) != parser.params.size())
        abort();
    if (parser.event < 0 || parser.event > meUnknown) abort();
    for (int i = 0; i <= KATEventParser::MaxParams; ++i) {
        const auto index = static_cast<unsigned char>(i);
        const char* parameter = parser.GetParam(index);
        if ((parameter != nullptr) != (i < parser.count)) abort();
        if (parameter && std::strlen(parameter) >= KATEventParser::TextSize) abort();
        if (parser.GetSafeParam(index) == nullptr) abort();
        parser.GetNumber(index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    KATEventParser* parser = nullptr;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find_first_of("\r\n", start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (!parser)
            parser = new KATEventParser(line);
        else
            parser->Parse(line);
        Check(*parser);
    }
    delete parser;
    return 0;
}
