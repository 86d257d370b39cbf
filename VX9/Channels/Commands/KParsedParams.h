#pragma once
// A command parameter class over its own copy of a text: the parameter
// classes take a writable text, a command's text belongs to the application.

#include <string>

#include "ROzozi/kstring.h"

template <typename Params>
class KParsedParams {
public:
    explicit KParsedParams(const char* text) : copy(text ? text : ""), params(copy.data()) {}
    explicit KParsedParams(const rozozi::kstring& text) : KParsedParams(text.c_str()) {}
    KParsedParams(const KParsedParams&) = delete;
    KParsedParams& operator=(const KParsedParams&) = delete;

    Params* operator->() { return &params; }
    Params* get() { return &params; }

private:
    std::string copy;
    Params params;
};
