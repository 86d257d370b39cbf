// Each case of this program finds the logging system able to start, its
// writers closed, the remote-log settings not read yet, no timer service
// running, no configuration section loaded and no file of an earlier case in
// the work directory, as in a process of its own.
#include <gtest/gtest.h>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "ROzozi/TimerManager.h"
#include "tests/support/KFreshCase.h"

namespace {

// The timer service a case started (a comm channel's keep-alive starts it
// on first use) ends with the case: its thread waits on whatever clock is
// installed, and would be counted among the waiters of a virtual clock a
// later case installs, and wake on that clock after the case destroyed it.
// The next use starts the service again.
class KTimerServiceEndsWithTheCase : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        TimerManager::stop();
        TimerManager::destroy();
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KTimerServiceEndsWithTheCase());
    return rozozi::test::BeforeEveryLaterCase([] {
        KLogManager::AllowAFreshStartAfterTheEnd();
        KLogManager::SetLogServerConnector(nullptr);
        KLogManager::ReloadRetryStepMs = 500;
        // A writer of a running logging system counts the size of the file it
        // had open, which the case may have emptied or written itself: the
        // case's first line opens the file again, as the first line of a
        // process does.
        if (KLogManager* manager = KLogManager::Instance())
            manager->closeAllOpenLogs();
        rozozi::KRemoteLogSpecs::Instance().Forget();
        rozozi::test::ForgetSectionsAndWorkFiles();
        rozozi::test::NarrowLogNumbers();
    });
}();

}  // namespace
