// Each case of this program starts as in a process of its own: no section
// made or loaded, and a work directory with an empty configuration folder,
// also when the program runs all its cases one after the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "ROzozi/KConfig.h"
#include "tests/support/KTestEnvironment.h"

namespace config::test {
namespace {

class KFreshSections : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!started) {
            started = true;
            return;
        }
        KConfigSections::ForgetAll();
        const std::filesystem::path work = rozozi::test::KTestEnvironment::Get().WorkDir();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(work, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        std::filesystem::create_directories(work / "config", ignored);
    }

    bool started = false;
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KFreshSections);
    return true;
}();

}  // namespace
}  // namespace config::test
