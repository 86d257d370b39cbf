/*
 * Runs shell commands through popen and joins what they print, which is also how a program's path
 * is looked up.
 */
#include "Tools/wirecap/Util.h"

#include <cstdio>
#include <stdexcept>

namespace util {

std::string exec(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen() failed!");
    std::string result;
    try {
        char buffer[128];
        // A line longer than 127 characters arrives in several pieces, which the append puts
        // together again.
        while (fgets(buffer, sizeof buffer, pipe))
            result += buffer;
    } catch (...) {
        pclose(pipe);
        throw;
    }
    pclose(pipe);
    if (!result.empty())
        result.pop_back();
    return result;
}

std::string getAppPath(const std::string& name) {
    const std::string found =
        exec("command -v whereis >/dev/null 2>&1 && command -v cut >/dev/null 2>&1 && echo yes");
    if (found != "yes")
        throw "Error: Please install coreutils.";
    // From "gzip: /usr/bin/gzip /usr/share/man/man1/gzip.1.gz" the second field is /usr/bin/gzip.
    return exec("whereis -b " + name + " | cut -d' ' -f2");
}

}  // namespace util
