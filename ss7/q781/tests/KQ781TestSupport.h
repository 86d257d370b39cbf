#pragma once
// The Q781 tests' bench: a stack whose link "a" is the tester's side and
// "b" an ordinary link, the units that reach the physical side captured in
// the test's thread, the timers fired by hand and the time virtual.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ROzozi/KLogger.h"
#include "ss7/q781/MTP2Test.h"
#include "ss7/tests/KSs7TestLogging.h"
#include "ss7/tests/KSs7TestSupport.h"

namespace q781test {

using namespace ss7test;

// Keeps the test mode's own log files open for the whole program.
inline KLogger gKeepTestLog(klsSS7, -1, "TEST", "ss7_test");
inline KLogger gKeepQ781Log(klsSS7, -1, "TEST", "ss7_q781");

inline int CountIn(const std::string& log, const std::string& text) {
    return CountLinesIn(log, text);
}

// The lines of a log that contain a text, in order.
inline std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : rozozi::test::LogLines(log))
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// The position of the first line holding text after position from; -1 when
// there is none.
inline int LineIndex(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < int(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return -1;
}

// A stack with the tester "a" (never started: the tests build their own test
// links on its configuration) and the ordinary link "b"; the transmission
// threads sleep for the whole test.
class KQ781Bench {
public:
    explicit KQ781Bench(const std::string& aKeys = "")
        : section(Section("Mtp2:\n  - a: {Device: 1, Link: 0, Test: true, TestRemoteName: b" +
                          aKeys +
                          ", Timers: {TransmissionInterval: 100000000}}\n"
                          "  - b: {Device: 1, Link: 1, Timers: {TransmissionInterval: "
                          "100000000}}\n")) {
        stack.LoadAndCheckConfigs(*section);
    }
    ~KQ781Bench() { stack.Finalize(); }

    const config::KMtp2Link& Configuration() { return section->Mtp2.at("a"); }
    // Hands a unit to a link as the physical side does.
    static void Receive(MTP2& link, const Bytes& unit) {
        link.SignalUnit(Handover(unit), unsigned(unit.size()));
    }
    // Fires every pending timer of the manual service whose duration is ms.
    int FireAll(unsigned ms) { return timers.FireDuration(ms); }

    class Timers : public KManualTimers {
    public:
        int FireDuration(unsigned ms) {
            int fired = 0;
            for (unsigned id = 1; id < 10000 && Pending(); ++id)
                if (Duration(id) == ms && Fire(id))
                    ++fired;
            return fired;
        }
    };

    Timers timers;
    KPhysicalCapture capture;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
};

}  // namespace q781test
