// Parameter texts of API calls, and their redaction for logs. A text that
// parses keeps parsing to the same values once redacted, except that no
// secret value survives the redaction.

#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "ROzozi/KParser.h"

namespace {

constexpr int kKeys = 5;
constexpr const char* kKeyList[kKeys] = {"a", "user", "password", "PASSWORD", "b"};

class Parameters : public KParser {
public:
    explicit Parameters(const char* text) : KParser(text) {
        keyList = kKeyList;
        values = slots;
        keyCount = kKeys;
        Parse();
    }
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

void CheckRedaction(const Parameters& original, const std::string& redacted) {
    Parameters again(redacted.c_str());
    for (int i = 0; i < kKeys; ++i) {
        const char* before = original.Value(i);
        const char* after = again.Value(i);
        if (!KParser::IsSecretKey(kKeyList[i])) {
            if (!Same(before, after)) abort();
        } else if (before && *before && strcmp(before, "***") != 0) {
            if (after && strcmp(after, before) == 0) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    // The API takes C strings: the text ends at the first NUL.
    std::string text = input.RestText();
    text.resize(strnlen(text.c_str(), text.size()));
    const std::string redacted = KParser::RedactSecrets(text.c_str()).c_str();
    try {
        Parameters parameters(text.c_str());
        parameters.ReadTyped();
        CheckRedaction(parameters, redacted);
    } catch (const KParserException&) {
        // refused text
    }
    return 0;
}
