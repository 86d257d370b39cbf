#pragma once
// Included by one source file of a test program whose cases load
// configuration sections: each case then starts as in a process of its own,
// with no section made or loaded and a work directory holding only an empty
// configuration folder, also when the program runs all its cases one after
// the other. Only for programs in which nothing outlives a case that holds a
// section.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "ROzozi/KConfig.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

class KFreshSections : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!started) {
            started = true;
            return;
        }
        config::KConfigSections::ForgetAll();
        const std::filesystem::path work = KTestEnvironment::Get().WorkDir();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(work, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        std::filesystem::create_directories(work / "config", ignored);
    }

    bool started = false;
};

namespace detail {
inline const bool freshSectionsInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KFreshSections);
    return true;
}();
}  // namespace detail

}  // namespace rozozi::test
