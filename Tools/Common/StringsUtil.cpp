#include "Tools/Common/StringsUtil.h"

#include <algorithm>
#include <cctype>

namespace Strings::Util {

namespace {

template <typename Map>
std::string MapBytes(std::string text, Map map) {
    for (char& c : text)
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    return text;
}

// Splits the text into tokens as the rules of tokenize say.
class Tokenizer {
public:
    Tokenizer(const std::string& text, std::vector<std::string>& tokens,
              const std::string& delimiters, unsigned limit)
        : text(text), tokens(tokens), delimiters(delimiters), limit(std::max(limit, 1u)) {}

    unsigned Run(bool keepEmpty) {
        size_t pos = text.find_first_not_of(delimiters);
        while (pos != std::string::npos) {
            // Before a token the last slot is kept for the token itself.
            if (keepEmpty)
                AppendEmpty(pos - base, limit - 1);
            size_t end = text.find_first_of(delimiters, pos);
            if (end == std::string::npos || next >= limit) {
                Append(text.substr(pos));
                base = text.size();
                endedAtDelimiter = false;
                break;
            }
            Append(text.substr(pos, end - pos));
            base = end + 1;
            endedAtDelimiter = true;
            pos = text.find_first_not_of(delimiters, end);
        }
        // Every trailing delimiter ends one more empty field.
        if (keepEmpty && (base < text.size() || endedAtDelimiter)) {
            AppendEmpty(text.size() - base + 1, limit);
        }
        return next - 1;
    }

private:
    void Append(std::string token) {
        tokens.push_back(std::move(token));
        ++next;
    }
    // Empty fields while the token count stays within last.
    void AppendEmpty(size_t count, unsigned last) {
        for (size_t i = 0; i < count && next <= last; ++i)
            Append(std::string());
    }

    const std::string& text;
    std::vector<std::string>& tokens;
    const std::string& delimiters;
    unsigned limit;
    unsigned next = 1;
    size_t base = 0;
    bool endedAtDelimiter = false;
};

}  // namespace

std::string upper(std::string text) {
    return MapBytes(std::move(text), ::toupper);
}

std::string lower(std::string text) {
    return MapBytes(std::move(text), ::tolower);
}

std::string replace_string(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string trim(const std::string& text, const std::string& characters) {
    size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

unsigned tokenize(const std::string& text, std::vector<std::string>& tokens,
                  const std::string& delimiters, unsigned limit, bool keepEmpty) {
    return Tokenizer(text, tokens, delimiters, limit).Run(keepEmpty);
}

}  // namespace Strings::Util
