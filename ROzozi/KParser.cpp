#include "ROzozi/KParser.h"

#include <cstring>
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

    char key[MaxKeyLength + 1] = {};
    int keyLength = 0;
    char* keyStart = nullptr;
    char* value = nullptr;
    char delimiter = 0;
    unsigned int valueLength = 0;
    KScan state = KScan::BetweenPairs;

    auto endKey = [&](char* at) {
        *at = '\0';
        memcpy(key, keyStart, keyLength);
        key[keyLength] = '\0';
    };
    auto countValue = [&]() {
        if (++valueLength > bufferSize) throw KParserException("Some error occur, string exceeded buffer size");
    };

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
                    endKey(p);
                    state = c == '=' ? KScan::AfterEquals : KScan::AfterKey;
                    break;
                }
                if (IsQuote(c)) {
                    rozozi::kstring upTo(keyStart, p - keyStart + 1);
                    throw KParserException("character '%c' found after key '%s'", c, upTo.c_str());
                }
                if (++keyLength > MaxKeyLength)
                    throw KParserException("key too long, greater than %d", MaxKeyLength);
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
                if (IsQuote(c)) {
                    delimiter = c;
                    state = KScan::AfterQuote;
                    break;
                }
                value = p;
                countValue();
                state = KScan::InPlainValue;
                break;
            case KScan::InPlainValue:
                if (c == ' ' || c == '\0') {
                    *p = '\0';
                    AddValue(key, value);
                    if (c == '\0') return;
                    state = KScan::BetweenPairs;
                    break;
                }
                if (IsQuote(c) || c == '=') {
                    rozozi::kstring upTo(value, p - value + 1);
                    throw KParserException("character '%c' found after value '%s'", c, upTo.c_str());
                }
                if (c == '\\' && p[1] != '\0') {
                    ++p;  // the escaped character is taken literally
                    countValue();
                }
                countValue();
                break;
            case KScan::AfterQuote:
                if (IsBlank(c)) break;
                if (c == delimiter) {
                    *p = '\0';
                    AddValue(key, p);
                    state = KScan::BetweenPairs;
                    break;
                }
                if (c == '\0')
                    throw KParserException("Unexpected end of value for key '%s', seaching for delimiter: %c",
                                           key, delimiter);
                value = p;
                // A backslash escapes the first character as it does any other.
                if (c == '\\' && p[1] != '\0') {
                    ++p;
                    countValue();
                }
                countValue();
                state = KScan::InQuotedValue;
                break;
            case KScan::InQuotedValue:
                if (c == delimiter) {
                    *p = '\0';
                    AddValue(key, value);
                    state = KScan::BetweenPairs;
                    break;
                }
                if (c == '\0')
                    throw KParserException(
                        "Unexpected end of value for key '%s', seaching for delimiter: (%c)", key, delimiter);
                if (c == '\\' && p[1] != '\0') {
                    ++p;
                    countValue();
                }
                countValue();
                break;
        }
    }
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
// The end of a value that starts at p: the closing delimiter for a quoted
// value, the next space for a plain one; backslashes escape as in Parse.
const char* ValueEnd(const char* p, char delimiter) {
    while (*p && *p != delimiter) {
        if (*p == '\\' && p[1]) ++p;
        ++p;
    }
    return p;
}
}  // namespace

rozozi::kstring KParser::RedactSecrets(const char* text) {
    rozozi::kstring out;
    if (!text) return out;
    const char* p = text;
    while (*p) {
        if (IsBlank(*p)) {
            out += *p++;
            continue;
        }
        const char* key = p;
        while (*p && !IsBlank(*p) && *p != '=') ++p;
        rozozi::kstring name(key, p - key);
        out += name;
        const char* q = p;
        while (*q && IsBlank(*q)) ++q;
        if (*q != '=') continue;
        out.append(p, q - p + 1);
        p = q + 1;
        while (*p && IsBlank(*p)) out += *p++;
        bool secret = IsSecretKey(name.c_str());
        if (IsQuote(*p)) {
            char delimiter = *p;
            const char* end = ValueEnd(p + 1, delimiter);
            out += delimiter;
            out += secret && end > p + 1 ? rozozi::kstring("***") : rozozi::kstring(p + 1, end - p - 1);
            if (*end) out += delimiter;
            p = *end ? end + 1 : end;
        } else {
            const char* end = ValueEnd(p, ' ');
            out += secret && end > p ? rozozi::kstring("***") : rozozi::kstring(p, end - p);
            p = end;
        }
    }
    return out;
}
