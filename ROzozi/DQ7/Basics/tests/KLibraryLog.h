#pragma once
// Reading the common library's own log ("<executable>.rozozi") in tests.

#include <unistd.h>

#include <string>

#include "ROzozi/tests/KLogTestSupport.h"

namespace rozozi::test {

inline std::string ExecutableName() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string path(buffer, n > 0 ? size_t(n) : 0);
    return path.substr(path.rfind('/') + 1);
}

// The number of lines of the library's log that contain text.
inline int LibraryLogCount(const std::string& text) {
    int n = 0;
    for (const auto& line : LogLines(ExecutableName() + ".rozozi"))
        n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace rozozi::test
