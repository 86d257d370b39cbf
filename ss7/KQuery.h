#pragma once
// The dotted text queries of the stack: a query splits at its first "."
// into the head that one level answers and the rest that it hands on.

#include <cstdio>
#include <string>

namespace query {

struct KQuery {
    explicit KQuery(const std::string& text) {
        const size_t dot = text.find('.');
        head = text.substr(0, dot);
        rest = dot == std::string::npos ? "" : text.substr(dot + 1);
    }
    std::string head;
    std::string rest;
};

// Writes the answer (cut inside the buffer when longer); 0, or 1 without a
// buffer.
inline int Answer(char* answer, unsigned size, const std::string& text) {
    if (!answer || size == 0)
        return 1;
    snprintf(answer, size, "%s", text.c_str());
    return 0;
}

inline int AnswerFlag(char* answer, unsigned size, bool flag) {
    return Answer(answer, size, flag ? "true" : "false");
}

}  // namespace query
