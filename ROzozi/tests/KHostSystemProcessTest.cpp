#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "KTempDir.h"
#include "ROzozi/KHostSystem.h"
#include "tests/support/KFreshCase.h"

// The places are read once in the life of a process: each case reads them
// first, in a process of its own.
TEST(KHostSystemPlaces, DefaultsWithoutOverrides) {
    rozozi::test::InOwnProcess([&] {
        unsetenv("PELMO_WORK_DIR");
        unsetenv("PELMO_LOG_DIR");
        unsetenv("PELMO_RUN_DIR");
        unsetenv("PELMO_CORE_DIR");
        unsetenv("PELMO_SYSLOG_FILE");
        EXPECT_STREQ(KHostSystem::GetWorkDirectory(), "/etc/pelmo/");
        EXPECT_STREQ(KHostSystem::GetLogDirectory(), "/var/log/pelmo");
        EXPECT_STREQ(KHostSystem::GetRunDirectory(), "/var/run");
        EXPECT_STREQ(KHostSystem::GetCoreDirectory(), "/var/tmp/pelmo");
        EXPECT_STREQ(KHostSystem::GetSysLogFile(), "");
    });
}

TEST(KHostSystemPlaces, OverridesAreReadOnce) {
    const KTempDir places;
    rozozi::test::InOwnProcess([&] {
        setenv("PELMO_WORK_DIR", (places / "w").c_str(), 1);
        setenv("PELMO_LOG_DIR", (places / "l/").c_str(), 1);
        setenv("PELMO_RUN_DIR", (places / "r").c_str(), 1);
        setenv("PELMO_CORE_DIR", (places / "c/").c_str(), 1);
        setenv("PELMO_SYSLOG_FILE", (places / "s.log").c_str(), 1);
        EXPECT_EQ(KHostSystem::GetWorkDirectory(), places / "w/");
        EXPECT_EQ(KHostSystem::GetLogDirectory(), places / "l");
        EXPECT_EQ(KHostSystem::GetRunDirectory(), places / "r");
        EXPECT_EQ(KHostSystem::GetCoreDirectory(), places / "c");
        EXPECT_EQ(KHostSystem::GetSysLogFile(), places / "s.log");
        setenv("PELMO_WORK_DIR", (places / "other").c_str(), 1);
        EXPECT_EQ(KHostSystem::GetWorkDirectory(), places / "w/");
    });
}

TEST(KHostSystemText, StrTrim) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"  a b  ", "a b"}, {"   ", ""}, {"", ""}, {"\t\nx\r\n", "x"}, {"y", "y"}};
    for (const Case& c : cases) {
        std::string buffer = c.in;
        EXPECT_STREQ(KHostSystem::StrTrim(buffer.data()), c.out) << '"' << c.in << '"';
    }
    EXPECT_EQ(KHostSystem::StrTrim(nullptr), nullptr);
}

TEST(KHostSystemText, NumbersAndComparison) {
    EXPECT_EQ(KHostSystem::AtoI("0042x"), 42);
    EXPECT_EQ(KHostSystem::AtoI("-7"), -7);
    EXPECT_EQ(KHostSystem::AtoI("0x10"), 0);
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    EXPECT_STREQ(KHostSystem::ItoA(-123, buffer, 16), "-123");
    EXPECT_STREQ(KHostSystem::ItoA(-2147483647, buffer, 10), "-214748364");
    EXPECT_EQ(buffer[11], '#');
    EXPECT_EQ(KHostSystem::StriCmp("Trace", "tRACE"), 0);
    EXPECT_LT(KHostSystem::StriCmp("a", "B"), 0);
}

TEST(KHostSystemLibraries, LoadsAndResolvesOrReportsTheError) {
    char* error = nullptr;
    EXPECT_EQ(KHostSystem::LoadDllLibrary("libdoes-not-exist.so", &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("libdoes-not-exist.so"), std::string::npos);
    void* libc = KHostSystem::LoadDllLibrary("libc.so.6", nullptr);
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(KHostSystem::GetDllProcAddress(libc, "strlen"), nullptr);
    EXPECT_EQ(KHostSystem::GetDllProcAddress(libc, "no_such_symbol_here"), nullptr);
}

TEST(KHostSystemProcess, RunOnceAndProcessId) {
    EXPECT_TRUE(KHostSystem::CreateRunOnce());
    EXPECT_EQ(KHostSystem::GetCurrentProcId(), int(getpid()));
    void* self = KHostSystem::OpenExternalProcess(unsigned(getpid()));
    ASSERT_NE(self, nullptr);
    int marker = 0;
    EXPECT_TRUE(KHostSystem::ReadExternalMemory(self, &marker, nullptr, 0, nullptr));
    KHostSystem::CloseExternalProcess(self);
    void* none = KHostSystem::OpenExternalProcess(4294967295ull);
    EXPECT_FALSE(KHostSystem::ReadExternalMemory(none, &marker, nullptr, 0, nullptr));
    KHostSystem::CloseExternalProcess(none);
}
