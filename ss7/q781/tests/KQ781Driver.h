#pragma once
// Runs a stack with a Q781 tester ("a", index 0) cabled to an ordinary
// level-2 link ("b", index 1) through the stand-in physical side, paced at
// 64 kbit/s, in virtual time moved in small steps. Time moves on only once
// every thread of the stack has reached its wait, and the lines of the
// tester's log are followed as they come, each with the virtual time at
// which it was first seen.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ROzozi/TimerManager.h"
#include "ss7/q781/MTP2_Tester.h"
#include "ss7/tests/KSs7Loopback.h"
#include "ss7/tests/KSs7TestLogging.h"
#include "ss7/tests/KSs7TestSupport.h"
#include "tests/support/KTestEnvironment.h"
#include "KQ781TestSupport.h"

namespace q781test {

// The lines that a log file gains, read from where the last read ended.
class KLogTail {
public:
    explicit KLogTail(const std::string& name)
        : path(rozozi::test::KTestEnvironment::Get().LogFile(name)) {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        offset = file ? std::streamoff(file.tellg()) : 0;
    }
    std::vector<std::string> Read() {
        std::vector<std::string> lines;
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return lines;
        file.seekg(offset);
        std::string chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t end = chunk.rfind('\n');
        if (end == std::string::npos)
            return lines;
        offset += std::streamoff(end + 1);
        pending += chunk.substr(0, end + 1);
        size_t start = 0, newline;
        while ((newline = pending.find('\n', start)) != std::string::npos) {
            lines.push_back(pending.substr(start, newline - start));
            start = newline + 1;
        }
        pending.clear();
        return lines;
    }

private:
    std::string path;
    std::streamoff offset = 0;
    std::string pending;
};

class KQ781Driver {
public:
    struct Line {
        uint64_t ms;  // virtual time, from the driver's start
        std::string text;
    };

    explicit KQ781Driver(const std::string& yaml) : section(Section(yaml)) {
        TimerManager::instance();
        stack.LoadAndCheckConfigs(*section);
        loopback.Cable(0, 1);
        loopback.SetLineRate(64000);
        start = clock.NowMs();
    }
    ~KQ781Driver() { stack.Finalize(); }

    MTP2_Tester& tester() { return *static_cast<MTP2_Tester*>(stack.GetMtp2(0u)); }
    MTP2& underTest() { return *stack.GetMtp2(1u); }
    int Primitive(uint32_t operation, unsigned object) {
        SS7_DATA data;
        data.operation = operation;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = SS7_MODULE_MTP2;
        data.object = object;
        return stack.SendCommand(data);
    }
    uint64_t Now() { return clock.NowMs() - start; }

    // Moves virtual time until the tester's log has a line holding text
    // (count times in all); false when the virtual budget runs out first.
    bool RunUntilLine(const std::string& text, uint64_t budgetMs, int count = 1) {
        return RunUntil([&] { return Count(text) >= count; }, budgetMs);
    }
    template <typename Condition>
    bool RunUntil(Condition condition, uint64_t budgetMs) {
        return RunInVirtualSteps(
            kStepMs, budgetMs,
            [&] {
                Settle();
                Collect();
            },
            condition);
    }

    int Count(const std::string& text) const {
        int n = 0;
        for (const Line& line : lines)
            n += line.text.find(text) != std::string::npos;
        return n;
    }
    // The virtual time of the n-th line (from 1) holding text; -1 if none.
    int64_t TimeOf(const std::string& text, int n = 1) const {
        for (const Line& line : lines)
            if (line.text.find(text) != std::string::npos && --n == 0)
                return int64_t(line.ms);
        return -1;
    }
    const std::vector<Line>& Lines() const { return lines; }

    static constexpr uint64_t kStepMs = 10;

private:
    void Collect() {
        for (std::string& text : tail.Read())
            lines.push_back({Now(), std::move(text)});
    }
    // Time moves on only once the timer thread, the physical side, the
    // three transmission threads and the test thread wait, no unit is due,
    // and no verdict waits for the test thread to take it.
    void Settle() {
        const bool settled = AwaitSettled(
            [&] {
                const bool testCase = tester().HasTestCase();
                return 5 + (testCase ? 1 : 0) - (tester().TestThreadRunning() ? 0 : 1);
            },
            [&] {
                return loopback.NothingDue() && !tester().TransmissionDue() &&
                       !underTest().TransmissionDue() && !tester().TestCaseTransmissionDue() &&
                       !tester().VerdictUntaken();
            });
        if (!settled)
            ADD_FAILURE() << "The tester's threads were still busy after " << kTestPatienceMs
                          << " ms";
    }

    rozozi::KVirtualClock& clock = Clock();
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
    ss7test::KSs7Loopback loopback{stack};
    KLogTail tail{"ss7_q781"};
    std::vector<Line> lines;
    uint64_t start = 0;
};

}  // namespace q781test
