// Parameter texts of API calls, and their redaction for logs. A text that
// parses keeps parsing to the same values once redacted, and no byte of a
// value that the parser reads for a secret key reaches the redacted text or
// the text of a parse error.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "ROzozi/KParser.h"

namespace {

constexpr int kKeys = 5;
constexpr const char* kKeyList[kKeys] = {"a", "user", "password", "PASSWORD", "b"};

// Parses on demand, so that the values stored before a parse error stay
// readable.
class Parameters : public KParser {
public:
    explicit Parameters(const char* text) : KParser(text) {
        keyList = kKeyList;
        values = slots;
        keyCount = kKeys;
    }
    using KParser::Parse;
    const char* Value(int slot) const { return slots[slot]; }
    void ReadTyped() const {
        for (int i = 0; i < kKeys; ++i) {
            GetValueInt(i, -1);
            GetValueBool(i, true);
            GetValueBool(i, false);
        }
    }

private:
    char* slots[kKeys] = {};
};

bool Same(const char* x, const char* y) {
    return (x == nullptr) == (y == nullptr) && (x == nullptr || strcmp(x, y) == 0);
}

// Whether after is before with some of its pieces replaced by "***": what
// stands between the marks is before's text, in its order, from its start to
// its end.
bool IsRedactionOf(const std::string& before, const std::string& after) {
    size_t from = 0;
    size_t at = 0;
    bool first = true;
    for (;;) {
        const size_t mark = after.find("***", from);
        const std::string piece = after.substr(from, mark == std::string::npos ? std::string::npos : mark - from);
        if (mark == std::string::npos) {
            return !first && before.size() >= at + piece.size() &&
                   before.compare(before.size() - piece.size(), piece.size(), piece) == 0;
        }
        const size_t found = first ? (before.compare(0, piece.size(), piece) == 0 ? 0 : std::string::npos)
                                   : before.find(piece, at);
        if (found == std::string::npos) return false;
        at = found + piece.size();
        from = mark + 3;
        first = false;
    }
}

// The redacted text is for a reader, yet where it still parses, every value
// but a secret one reads as before, or with pieces hidden where a secret was
// found inside it.
void CheckRedaction(const Parameters& original, const std::string& redacted) {
    Parameters again(redacted.c_str());
    try {
        again.Parse();
    } catch (const KParserException&) {
        return;
    }
    for (int i = 0; i < kKeys; ++i) {
        const char* before = original.Value(i);
        const char* after = again.Value(i);
        if (!KParser::IsSecretKey(kKeyList[i])) {
            if (Same(before, after)) continue;
            if (!before || !after || !IsRedactionOf(before, after)) abort();
        } else if (before && *before && strcmp(before, "***") != 0) {
            if (after && strcmp(after, before) == 0) abort();
        }
    }
}

size_t Count(const std::string& text, char c) {
    size_t n = 0;
    for (char x : text) n += x == c;
    return n;
}

std::string SecretValues(const Parameters& parameters) {
    std::string secrets;
    for (int i = 0; i < kKeys; ++i)
        if (KParser::IsSecretKey(kKeyList[i]) && parameters.Value(i)) secrets += parameters.Value(i);
    return secrets;
}

// The bytes that the text holds only inside secret values.
std::string SecretOnlyBytes(const std::string& text, const Parameters& parameters) {
    const std::string secrets = SecretValues(parameters);
    std::string only;
    for (char c : secrets)
        if (Count(text, c) == Count(secrets, c) && only.find(c) == std::string::npos) only += c;
    return only;
}

// No byte found only inside secrets appears in the redacted text, which adds
// nothing but its marks.
void CheckRedactedHidesSecrets(const std::string& text, const Parameters& parameters,
                               const std::string& redacted) {
    for (char c : SecretOnlyBytes(text, parameters))
        if (c != '*' && redacted.find(c) != std::string::npos) abort();
}

bool IsOrdinary(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

// An error text does not depend on the secrets read before the error: the
// same text with other letters in them fails with the same words.
void CheckErrorHidesSecrets(const std::string& text, const Parameters& parameters, const std::string& error) {
    static const std::string spare = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string changed = text;
    size_t next = 0;
    for (char c : SecretOnlyBytes(text, parameters)) {
        if (!IsOrdinary(c)) continue;
        while (next < spare.size() && text.find(spare[next]) != std::string::npos) ++next;
        if (next == spare.size()) break;
        for (char& x : changed)
            if (x == c) x = spare[next];
        ++next;
    }
    if (changed == text) return;
    Parameters other(changed.c_str());
    try {
        other.Parse();
    } catch (const KParserException& e) {
        if (error != e.what()) abort();
        return;
    }
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    // The API takes C strings: the text ends at the first NUL.
    std::string text = input.RestText();
    text.resize(strnlen(text.c_str(), text.size()));
    const std::string redacted = KParser::RedactSecrets(text.c_str()).c_str();
    Parameters parameters(text.c_str());
    try {
        parameters.Parse();
    } catch (const KParserException& e) {
        CheckRedactedHidesSecrets(text, parameters, redacted);
        CheckErrorHidesSecrets(text, parameters, e.what());
        return 0;
    }
    parameters.ReadTyped();
    CheckRedactedHidesSecrets(text, parameters, redacted);
    CheckRedaction(parameters, redacted);
    return 0;
}
