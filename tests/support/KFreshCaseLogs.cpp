// Linked into every test program. A case that counts log lines expects to
// see its own lines only, as when ctest runs it in a process of its own. When
// the program runs its cases one after the other, each case after the first
// starts with the log files of the folder emptied, so that what an earlier
// case logged is not counted again.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {
namespace {

class KFreshCaseLogs : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!started) {
            started = true;
            return;
        }
        // Loggers write with O_APPEND, so an emptied file simply goes on
        // from its new end; files in subfolders (backups, moved logs) are
        // what cases examine and are left alone.
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(KTestEnvironment::Get().LogDir(), ec)) {
            std::error_code ignored;
            if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored))
                std::filesystem::resize_file(entry.path(), 0, ignored);
        }
    }

    bool started = false;
};

// Runs during static initialisation, before main runs the cases.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KFreshCaseLogs);
    return true;
}();

}  // namespace
}  // namespace rozozi::test
