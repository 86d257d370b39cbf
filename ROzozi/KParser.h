#pragma once
// Parser of the API's parameter texts: blank-separated key=value pairs whose
// values may be quoted with ' or ". A derived class names the keys it accepts
// and supplies one value slot per key; unknown keys are ignored.

#include "ROzozi/KBaseException.h"

class KParser {
public:
    static constexpr int MaxKeyLength = 100;

    explicit KParser(char const* text);
    virtual ~KParser();
    KParser(const KParser&) = delete;
    KParser& operator=(const KParser&) = delete;

    void Parse();
    bool AddValue(char* key, char* value);

    int GetValueInt(int slot, int def) const;
    bool IsValueTrue(int slot) const;
    bool IsValueFalse(int slot) const;
    bool GetValueBool(int slot, bool def) const;

    // Keys whose values are credentials: never written in clear to a log.
    static bool IsSecretKey(const char* key);
    // The text with the value of every secret key replaced by "***", for
    // log lines and traces; everything else is kept as written.
    static rozozi::kstring RedactSecrets(const char* text);

protected:
    const char* const* keyList = nullptr;
    char** values = nullptr;
    int keyCount = 0;

private:
    unsigned int bufferSize = 0;
    char* buffer = nullptr;
};

using KParserException = KTemplateException<KParser>;
