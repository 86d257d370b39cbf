#pragma once
// What a test program does before each of its cases after the first, so that
// a case finds the process as a fresh one would give it, also when the
// program runs all its cases one after the other.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "ROzozi/KConfig.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

class KBeforeLaterCases : public ::testing::EmptyTestEventListener {
public:
    explicit KBeforeLaterCases(std::function<void()> reset) : reset(std::move(reset)) {}

private:
    void OnTestStart(const ::testing::TestInfo&) override {
        if (started)
            reset();
        started = true;
    }

    std::function<void()> reset;
    bool started = false;
};

// Appends the listener; called during static initialisation, before main
// runs the cases.
inline bool BeforeEveryLaterCase(std::function<void()> reset) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KBeforeLaterCases(std::move(reset)));
    return true;
}

// No configuration section made or loaded, and a work directory holding only
// an empty configuration folder; the log filter is back at the options of no
// file, so that the log options an earlier case wrote are gone.
inline void ForgetSectionsAndWorkFiles() {
    config::KConfigSections::ForgetAll();
    const std::filesystem::path work = KTestEnvironment::Get().WorkDir();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(work, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    std::filesystem::create_directories(work / "config", ignored);
    // A missing file is refused, and leaves the filter at the options it
    // was made with. A logging system not running is left to the case's
    // first logger to start, after its klog.cfg is written.
    if (KLogManager* manager = KLogManager::Instance())
        if (KLogFilter* filter = manager->GetFilter())
            filter->CopyFrom(KLogFilter());
}

// The widths of the device and channel numbers of log lines, which only ever
// grow as devices are added, back at those of a process that added none.
inline void NarrowLogNumbers() {
    KLogger::LOG_DEVICE_WIDTH = 1;
    KLogger::LOG_CHANNEL_WIDTH = 2;
}

// Ends the child of a death test that runs a case's body in a process of its
// own: its failures are written where the parent shows them (the child's own
// report is not shown), and its exit status is 1 when there were any.
[[noreturn]] inline void ExitWithTheCaseResult() {
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                    part.line_number(), part.message());
    }
    // _exit, as a death test's child ends: the parent process owns what
    // the statics of this copy hold, and their destructors are not run.
    _exit(result.Failed() ? 1 : 0);
}

// Runs a case's body in a process of its own: the program started anew for
// this case alone (gtest's "threadsafe" death-test style), for a body that
// needs what a process sets up once, such as the timer service on a virtual
// clock. The case fails when the body failed there.
template <typename Body>
void InOwnProcess(Body body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            ExitWithTheCaseResult();
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace rozozi::test
