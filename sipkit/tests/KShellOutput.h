#pragma once
// The standard output of a shell command: the independent tools (tshark,
// openssl) that check what the kit and the gateway write.

#include <cstdio>
#include <string>

namespace sipkit::test {

inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

}  // namespace sipkit::test
