#pragma once
// The watchdog library's helpers over the scripted USB bus.

#include "ROzozi/KLogger.h"
#include "tests/support/KScriptedUsbBus.h"
#include "tests/support/KTestEnvironment.h"

#include <sstream>
#include <string>
#include <vector>

namespace hwttest {

using rozozi::test::Request;
using rozozi::test::ScriptedDevice;
using rozozi::test::ScriptedUsbBackend;

// A watchdog VPD: type 0, the given subtype, serial and links of slot 0.
inline std::vector<uint8_t> WatchDogVpd(uint16_t serial, uint8_t links, uint8_t type = 0,
                                        uint8_t subtype = 2) {
    std::vector<uint8_t> vpd(128, 0);
    vpd[0] = 1;
    vpd[1] = subtype;
    vpd[2] = type;
    vpd[3] = uint8_t(serial);
    vpd[4] = uint8_t(serial >> 8);
    vpd[15] = links;
    return vpd;
}

// Log lines as the logger writes them into the library's log file.
inline bool HasLine(const std::string& log, char level, const std::string& text) {
    std::istringstream in(log);
    std::string line;
    const std::string tail = "| " + text;
    while (std::getline(in, line))
        if (!line.empty() && line[0] == level && line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

// Logging ends with the last logger of a process; the controllers of these
// tests come and go, so one logger lives for the whole test program.
inline KLogger kKeepLoggingAlive(klsHWT, -1, "TEST");

// What the watchdog library writes to its log file from construction on.
class HwtLogCapture {
public:
    HwtLogCapture() : start(Read().size()) {}
    std::string Taken() const {
        std::string all = Read();
        return all.size() > start ? all.substr(start) : std::string();
    }

private:
    static std::string Read() {
        auto& env = rozozi::test::KTestEnvironment::Get();
        return rozozi::test::KTestEnvironment::ReadFile(env.LogFile("hwt"));
    }
    size_t start;
};

}  // namespace hwttest
