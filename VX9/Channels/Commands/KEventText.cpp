#include "VX9/Channels/Commands/KEventText.h"

KEventText& KEventText::Add(const char* key, const char* value) {
    if (!text.empty())
        text += ' ';
    text += key;
    text += "=\"";
    text += Escape(value);
    text += '"';
    return *this;
}

rozozi::kstring KEventText::Escape(const char* value) {
    rozozi::kstring escaped;
    for (const char* p = value ? value : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F)
            continue;
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += static_cast<char>(c);
    }
    return escaped;
}
