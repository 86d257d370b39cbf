#include "ROzozi/KParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsOneOf(const char* value, const char* const* words) {
    for (; *words; ++words)
        if (strcasecmp(value, *words) == 0) return true;
    return false;
}

const char* const kTrueWords[] = {"yes", "true", "on", "enabled", "active", "ok", "positive", "1", "y",
                                  nullptr};
const char* const kFalseWords[] = {"no",     "false",    "off", "disabled", "inactive", "not ok",
                                   "negative", "0",      "n",   nullptr};

// States of the one-pass scan over the text.
enum class KScan { BetweenPairs, InKey, AfterKey, AfterEquals, InPlainValue, AfterQuote, InQuotedValue };

// The one tokenizer of parameter texts. It cuts the text in place (every
// value ends in a NUL) and hands each pair to its sink; the parser stores the
// pairs, the redaction of log lines hides the values of secret keys, so that
// both always agree on where a value starts and ends.
class KPairScanner {
public:
    KPairScanner(char* text, unsigned int size) : buffer(text), bufferSize(size) {}

    // Calls sink(key, keyStart, value, valueEnd) for every pair, keyStart
    // being where the key stands in the text and valueEnd where the value's
    // terminating NUL was written. Throws KParserException on malformed
    // text, after the pairs before the error were handed over.
    template <class Sink>
    void Run(Sink&& sink);

    // Where the scan stood when it stopped: inside a value (from valueStart)
    // of the key in key.
    bool InValue() const {
        return state == KScan::InPlainValue || state == KScan::AfterQuote || state == KScan::InQuotedValue;
    }
    const char* Key() const { return key; }
    const char* ValueStart() const { return value; }

private:
    void EndKey(char* at) {
        *at = '\0';
        memcpy(key, keyStart, keyLength);
        key[keyLength] = '\0';
    }
    void CountValue() {
        if (++valueLength > bufferSize) throw KParserException("Some error occur, string exceeded buffer size");
    }
    [[noreturn]] void BadCharAfterValue(const char* at) const;

    char* buffer;
    unsigned int bufferSize;
    char key[KParser::MaxKeyLength + 1] = {};
    int keyLength = 0;
    char* keyStart = nullptr;
    char* value = nullptr;
    char delimiter = 0;
    unsigned int valueLength = 0;
    KScan state = KScan::BetweenPairs;
};

void KPairScanner::BadCharAfterValue(const char* at) const {
    // A secret's value is never quoted in an error text, which may be logged:
    // the text says where the fault is instead.
    if (KParser::IsSecretKey(key))
        throw KParserException("character '%c' found after value of key '%s' at offset %u", *at, key,
                               static_cast<unsigned int>(at - buffer));
    rozozi::kstring upTo(value, at - value + 1);
    throw KParserException("character '%c' found after value '%s'", *at, upTo.c_str());
}

template <class Sink>
void KPairScanner::Run(Sink&& sink) {
    for (char* p = buffer;; ++p) {
        char c = *p;
        switch (state) {
            case KScan::BetweenPairs:
                if (c == '\0') return;
                if (IsBlank(c)) break;
                if (c == '=' || IsQuote(c)) throw KParserException("character '%c' found without key", c);
                keyStart = p;
                keyLength = 1;
                state = KScan::InKey;
                break;
            case KScan::InKey:
                if (c == '\0') return;  // a trailing key without '=' is dropped
                if (IsBlank(c) || c == '=') {
                    EndKey(p);
                    state = c == '=' ? KScan::AfterEquals : KScan::AfterKey;
                    break;
                }
                if (IsQuote(c)) {
                    rozozi::kstring upTo(keyStart, p - keyStart + 1);
                    throw KParserException("character '%c' found after key '%s'", c, upTo.c_str());
                }
                if (++keyLength > KParser::MaxKeyLength)
                    throw KParserException("key too long, greater than %d", KParser::MaxKeyLength);
                break;
            case KScan::AfterKey:
                if (c == '\0') return;
                if (IsBlank(c)) break;
                if (c == '=') {
                    state = KScan::AfterEquals;
                    break;
                }
                throw KParserException("character '%c' found before '='", c);
            case KScan::AfterEquals:
                if (IsBlank(c)) break;
                if (c == '\0') throw KParserException("value not found for key '%s'", key);
                valueLength = 0;
                value = p;
                if (IsQuote(c)) {
                    delimiter = c;
                    value = p + 1;
                    state = KScan::AfterQuote;
                    break;
                }
                // A backslash first in a plain value is an ordinary character.
                CountValue();
                state = KScan::InPlainValue;
                break;
            case KScan::InPlainValue:
                if (c == ' ' || c == '\0') {
                    *p = '\0';
                    state = KScan::BetweenPairs;
                    sink(key, keyStart, value, p);
                    if (c == '\0') return;
                    break;
                }
                if (IsQuote(c) || c == '=') BadCharAfterValue(p);
                if (c == '\\' && p[1] != '\0') {
                    ++p;  // the escaped character is taken literally
                    CountValue();
                }
                CountValue();
                break;
            case KScan::AfterQuote:
                if (IsBlank(c)) {
                    value = p + 1;
                    break;
                }
                if (c == delimiter) {
                    *p = '\0';
                    state = KScan::BetweenPairs;
                    sink(key, keyStart, p, p);
                    break;
                }
                if (c == '\0')
                    throw KParserException("Unexpected end of value for key '%s', seaching for delimiter: %c",
                                           key, delimiter);
                // The first character of a quoted value is taken as it stands: a
                // backslash here escapes nothing, so '\' is a one-backslash value.
                value = p;
                CountValue();
                state = KScan::InQuotedValue;
                break;
            case KScan::InQuotedValue:
                if (c == delimiter) {
                    *p = '\0';
                    state = KScan::BetweenPairs;
                    sink(key, keyStart, value, p);
                    break;
                }
                if (c == '\0')
                    throw KParserException(
                        "Unexpected end of value for key '%s', seaching for delimiter: (%c)", key, delimiter);
                if (c == '\\' && p[1] != '\0') {
                    ++p;
                    CountValue();
                }
                CountValue();
                break;
        }
    }
}

}  // namespace

KParser::KParser(char const* text) {
    if (!text) return;
    bufferSize = static_cast<unsigned int>(strlen(text)) + 1;
    buffer = new char[bufferSize];
    memcpy(buffer, text, bufferSize);
}

KParser::~KParser() { delete[] buffer; }

bool KParser::AddValue(char* key, char* value) {
    for (int i = 0; i < keyCount; ++i) {
        if (strcmp(keyList[i], key) == 0) {
            values[i] = value;
            return true;
        }
    }
    return false;
}

void KParser::Parse() {
    if (values)
        for (int i = 0; i < keyCount; ++i) values[i] = nullptr;
    if (!buffer || !keyList || !values || keyCount == 0) return;
    KPairScanner scanner(buffer, bufferSize);
    scanner.Run([this](char* key, const char*, char* value, char*) { AddValue(key, value); });
}

int KParser::GetValueInt(int slot, int def) const {
    const char* v = values[slot];
    if (!v) return def;
    return from_string<int>(v, def);
}

bool KParser::IsValueTrue(int slot) const { return values[slot] && IsOneOf(values[slot], kTrueWords); }

bool KParser::IsValueFalse(int slot) const { return values[slot] && IsOneOf(values[slot], kFalseWords); }

bool KParser::GetValueBool(int slot, bool def) const {
    if (!values[slot]) return def;
    return def ? !IsValueFalse(slot) : IsValueTrue(slot);
}

bool KParser::IsSecretKey(const char* key) {
    static const char* const secrets[] = {"password", nullptr};
    return key && IsOneOf(key, secrets);
}

namespace {

bool IsKeyCharacter(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The end of a value that starts at p, taken generously: a quoted value runs
// to its delimiter, a plain one, as the parser reads it, to the next space
// (tabs and line ends belong to it) or quote (which would end the value it
// stands in), and a backslash always escapes the character after it.
const char* GenerousValueEnd(const char* p) {
    char delimiter = 0;
    if (IsQuote(*p)) delimiter = *p++;
    while (*p && (delimiter ? *p != delimiter : *p != ' ' && !IsQuote(*p))) {
        if (*p == '\\' && p[1]) ++p;
        ++p;
    }
    return p;
}

using KRanges = std::vector<std::pair<size_t, size_t>>;  // [start, end) in the text

// The end of the value the parser read around offset at, or npos when at
// stands in no value.
size_t EnclosingValueEnd(const KRanges& values, size_t at) {
    for (const auto& [start, end] : values)
        if (start <= at && at < end) return end;
    return std::string::npos;
}

// Values that follow a secret key and '=' wherever they stand, also inside
// another value or after a stray escape: a reader of the log sees them as
// secrets whatever the parser made of the text. One that stands inside a
// value, or inside the value of an earlier lookalike, ends with it: the quote
// that closes that value opens nothing.
void AddLookalikeSecrets(const char* text, const std::vector<size_t>& parsedKeys, const KRanges& values,
                         KRanges& hidden) {
    for (const char* p = text; *p; ++p) {
        if (p > text && IsKeyCharacter(p[-1])) continue;
        // Where the parser read the key, its value is already known exactly.
        if (std::find(parsedKeys.begin(), parsedKeys.end(), size_t(p - text)) != parsedKeys.end()) continue;
        const char* q = p;
        while (IsKeyCharacter(*q)) ++q;
        if (q == p || !KParser::IsSecretKey(rozozi::kstring(p, q - p).c_str())) continue;
        while (IsBlank(*q)) ++q;
        if (*q != '=') continue;
        ++q;
        while (IsBlank(*q)) ++q;
        const size_t start = (IsQuote(*q) ? q + 1 : q) - text;
        const size_t end = std::min({static_cast<size_t>(GenerousValueEnd(q) - text),
                                     EnclosingValueEnd(values, p - text), EnclosingValueEnd(hidden, p - text)});
        if (end > start) hidden.emplace_back(start, end);
    }
}

}  // namespace

rozozi::kstring KParser::RedactSecrets(const char* text) {
    rozozi::kstring out;
    if (!text) return out;
    const size_t length = strlen(text);
    KRanges hidden;
    KRanges values;                  // every value the parser read
    std::vector<size_t> parsedKeys;  // secret keys the parser read

    // What the parser reads for a secret key is hidden first; a text it
    // refuses hides the rest of the secret value it stopped in.
    std::vector<char> copy(text, text + length + 1);
    KPairScanner scanner(copy.data(), static_cast<unsigned int>(length + 1));
    try {
        scanner.Run([&](char* key, const char* keyStart, char* value, char* end) {
            values.emplace_back(value - copy.data(), end - copy.data());
            if (!IsSecretKey(key)) return;
            parsedKeys.push_back(keyStart - copy.data());
            if (end > value) hidden.emplace_back(value - copy.data(), end - copy.data());
        });
    } catch (const KParserException&) {
        const char* start = scanner.ValueStart();
        if (scanner.InValue() && IsSecretKey(scanner.Key()) && start && *start)
            hidden.emplace_back(start - copy.data(), length);
    }
    AddLookalikeSecrets(text, parsedKeys, values, hidden);

    std::sort(hidden.begin(), hidden.end());
    size_t at = 0;
    for (size_t i = 0; i < hidden.size();) {
        auto [start, end] = hidden[i++];
        while (i < hidden.size() && hidden[i].first <= end) end = std::max(end, hidden[i++].second);
        out.append(text + at, start - at);
        out += "***";
        at = end;
    }
    out.append(text + at, length - at);
    return out;
}
