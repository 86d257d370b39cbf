#include "Tools/LogDepot/Maintenance.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/KTestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using logdepot::Maintenance;
using rozozi::test::KTestEnvironment;

class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = KTestEnvironment::Get().Root() + "/maint-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder + "/old");
    }

    // A file of the given size, last modified the given hours ago.
    std::string File(const std::string& name, size_t size, double hoursAgo) {
        const std::string path = folder + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        KTestEnvironment::WriteFile(path, std::string(size, 'x') + "\n");
        if (size == 0)
            KTestEnvironment::WriteFile(path, "");
        else
            fs::resize_file(path, size);
        Age(path, hoursAgo);
        return path;
    }
    static void Age(const std::string& path, double hoursAgo) {
        timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= time_t(hoursAgo * 3600);
        times[1] = times[0];
        ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
    }
    bool Exists(const std::string& name) { return fs::exists(folder + "/" + name); }

    std::string folder;
};

TEST_F(MaintenanceTest, IdleClosedLogsMoveToOldAndAreCompressedInOneCycle) {
    File("isdn.log", 100, 25);
    File("recent.log", 100, 23);
    File("messages.log", 100, 200);
    File("crash.log", 100, 200);
    const std::string busy = File("busy.log", 100, 24 * 7);
    const int held = open(busy.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A peer folder whose files are all old and closed goes whole.
    File("10.0.0.5/q931.log", 100, 30);
    Age(folder + "/10.0.0.5", 30);

    Maintenance worker(folder);
    worker.MoveStep();
    worker.CompressStep();

    EXPECT_FALSE(Exists("isdn.log"));
    EXPECT_FALSE(Exists("old/isdn.log"));
    EXPECT_TRUE(Exists("old/isdn.log.gz"));
    EXPECT_TRUE(Exists("recent.log"));
    EXPECT_TRUE(Exists("messages.log"));
    EXPECT_TRUE(Exists("crash.log"));
    EXPECT_TRUE(Exists("busy.log"));
    EXPECT_FALSE(Exists("old/busy.log"));
    EXPECT_FALSE(Exists("10.0.0.5"));
    EXPECT_FALSE(Exists("old/10.0.0.5"));
    EXPECT_TRUE(Exists("old/10.0.0.5.tar.gz"));
    EXPECT_FALSE(Exists("old/10.0.0.5.tar"));
    close(held);

    for (const char* archive : {"old/isdn.log.gz", "old/10.0.0.5.tar.gz"}) {
        const std::string test = "gzip -t '" + folder + "/" + archive + "'";
        EXPECT_EQ(std::system(test.c_str()), 0) << archive;
    }
}

TEST_F(MaintenanceTest, AMovedFileTakesAFreeNameInOld) {
    File("isdn.log", 100, 25);
    File("old/isdn.log", 100, 26);
    Maintenance worker(folder);
    worker.MoveStep();
    EXPECT_TRUE(Exists("old/isdn.1.log"));
    EXPECT_TRUE(Exists("old/isdn.log"));
}

TEST_F(MaintenanceTest, DeleteRemovesTheOldestOldFilesUntilBelowTheLimit) {
    struct Case {
        const char* name;
        size_t current;  // bytes of current logs
        uint64_t limit;
        std::vector<bool> kept;  // of the three 300-byte old files, oldest first
    } cases[] = {
        {"the example", 600, 1000, {false, false, true}},
        {"exactly the limit", 100, 1000, {true, true, true}},
        {"current logs alone above", 2000, 1000, {false, false, false}},
    };
    for (const auto& c : cases) {
        SetUp();
        File("isdn.log", c.current, 1);
        File("oldest-looking.log", 0, 100);  // outside old/: never deleted
        for (int i = 0; i < 3; ++i)
            File("old/f" + std::to_string(i) + ".log.gz", 300, 10 - i);
        Maintenance worker(folder);
        worker.DeleteStep(c.limit);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Exists("old/f" + std::to_string(i) + ".log.gz"), c.kept[i])
                << c.name << " file " << i;
        EXPECT_TRUE(Exists("isdn.log")) << c.name;
        EXPECT_TRUE(Exists("oldest-looking.log")) << c.name;
    }
}

TEST_F(MaintenanceTest, ABusyFileIsOneSomeProcessHoldsOpen) {
    const std::string path = File("open.log", 10, 0);
    EXPECT_FALSE(Maintenance::IsFileBusy(path));
    const int held = open(path.c_str(), O_RDONLY);
    EXPECT_TRUE(Maintenance::IsFileBusy(path));
    close(held);
    // A name a shell would act on stays one argument.
    const std::string odd = File("a'; touch injected; '.log", 10, 0);
    EXPECT_FALSE(Maintenance::IsFileBusy(odd));
    EXPECT_FALSE(fs::exists("injected"));
}

}  // namespace
