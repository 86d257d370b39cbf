#pragma once
// Helpers of the configuration model tests: the lines of the configuration
// log and a logger that keeps logging alive for the whole program.

#include <errno.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ROzozi/KConfLog.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/tests/KLogTestSupport.h"

namespace config::test {

// Logging ends with the last logger of the process; this one outlives every test.
inline KLogger keepLogging(klsConfig, -1, "TEST", "rozozi");

// The lines of the configuration log written so far; its file carries the
// program's name in front of the log name.
inline std::vector<std::string> ConfigLines() {
    config::KConfLog::ConfigLog();
    return rozozi::test::LogLines(std::string(program_invocation_short_name) + ".rozozi");
}

// How many lines of the configuration log end with `text`.
inline size_t CountLinesEndingWith(const std::string& text) {
    const auto lines = ConfigLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.ends_with(text); });
}

// Whether some line of the configuration log holds `text`.
inline bool Logged(const std::string& text) {
    const auto lines = ConfigLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

}  // namespace config::test

namespace config::test {

// Writes a file of the configuration folder of the test's work directory.
inline void WriteConfigFile(const std::string& name, const std::string& content) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/" + name, content);
}

// The message of the exception that `action` raises, empty when none.
template <typename Exception, typename Action>
std::string MessageOf(Action action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace config::test
