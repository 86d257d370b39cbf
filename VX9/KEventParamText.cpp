#include "VX9/KEventParamText.h"

#include <cstring>
#include <string>

#include "VX9/KCommandParams.h"

int ReadEventParamText(const VX9_EVENT* event, const char* name, char* buffer, int size) {
    const std::string text(static_cast<const char*>(event->Params),
                           static_cast<size_t>(event->ParamSize));
    const std::string key = std::string(name).substr(0, KParser::MaxKeyLength);
    std::string found;
    try {
        KSingleParam param(text.c_str(), key.c_str());
        if (!param.Value())
            return ksInvalidParams;
        found = param.Value();
    } catch (const KParserException&) {
        return ksInvalidParams;
    }
    // The copy is always terminated; a value that does not fit is cut.
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t n = found.size() < room ? found.size() : room;
    memcpy(buffer, found.data(), n);
    buffer[n] = '\0';
    return found.size() > room ? ksOverflow : ksSuccess;
}
