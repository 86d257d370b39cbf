/*
 * Runs the log folder's upkeep steps on real files and checks what is left on disk. Each test gets
 * a folder of its own with an old/ inside, fills it with files whose modification times are set
 * back by hours, then calls the move, compress and delete steps singly or through a whole cycle.
 * Moving feeds compressing: a log idle for long enough goes to old/ and becomes an archive there,
 * while deleting thins out old/ by total size. Ownership, modes, planted links and open handles
 * are set up by hand, because the steps decide by them.
 */
#include "Tools/LogDepot/Maintenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ROzozi/tests/KLogTestSupport.h"
#include "tests/support/KTestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using logdepot::Maintenance;
using rozozi::test::KTestEnvironment;

class MaintenanceTest : public ::testing::Test {
protected:
    // Also called by hand inside a test that needs an empty folder for each of its cases, so it
    // has to clear what an earlier call or run left.
    void SetUp() override {
        // The running test's name is part of the path, so tests do not see each other's files.
        folder = KTestEnvironment::Get().Root() + "/maint-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder + "/old");
    }

    // A file of the given size, last modified the given hours ago.
    std::string File(const std::string& name, size_t size, double hoursAgo) {
        const std::string path = folder + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        // The text is one byte longer than asked because of the line end; the resize below cuts it
        // to the exact size, which the size limits of the delete test depend on.
        KTestEnvironment::WriteFile(path, std::string(size, 'x') + "\n");
        if (size == 0)
            KTestEnvironment::WriteFile(path, "");
        else
            fs::resize_file(path, size);
        // Ageing comes last, since writing and resizing both set the modification time to now.
        Age(path, hoursAgo);
        return path;
    }
    static void Age(const std::string& path, double hoursAgo) {
        timeval times[2];
        gettimeofday(&times[0], nullptr);
        // Fractions of an hour work, down to whole seconds: 0.5 becomes 1800.
        times[0].tv_sec -= time_t(hoursAgo * 3600);
        times[1] = times[0];
        // A fatal assertion needs a function returning void, and it leaves only this function, not
        // the test that called it.
        ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
    }
    bool Exists(const std::string& name) { return fs::exists(folder + "/" + name); }

    std::string folder;
};

TEST_F(MaintenanceTest, IdleClosedLogsMoveToOldAndAreCompressedInOneCycle) {
    // 25 and 23 hours lie on either side of the idle limit, so one file has to move and the other
    // has to stay.
    File("isdn.log", 100, 25);
    File("recent.log", 100, 23);
    // At 200 hours these two are far past the limit; they are expected to stay because of their
    // names.
    File("messages.log", 100, 200);
    File("crash.log", 100, 200);
    const std::string busy = File("busy.log", 100, 24 * 7);
    // A week old, this file would qualify by age. The open descriptor alone keeps it in place, and
    // a read-only one is enough.
    const int held = open(busy.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A peer folder whose files are all old and closed goes whole.
    File("10.0.0.5/q931.log", 100, 30);
    // Creating the file inside has just renewed the folder's own modification time, so the folder
    // is aged after its content.
    Age(folder + "/10.0.0.5", 30);

    Maintenance worker(folder);
    worker.MoveStep();
    worker.CompressStep();

    EXPECT_FALSE(Exists("isdn.log"));
    // Neither the plain log nor, further down, the intermediate .tar may remain beside the
    // finished archive.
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
        // gzip -t unpacks without writing and exits with 0 only for an intact archive, so a
        // cut-off file would not pass for a good one.
        const std::string test = "gzip -t '" + folder + "/" + archive + "'";
        EXPECT_EQ(std::system(test.c_str()), 0) << archive;
    }
}

std::string Gzip(const std::string& path) {
    return "gzip -t '" + path + "'";
}

// Looks at the name itself, not at what a link points to, and keeps the set-id and sticky bits
// along with the permissions.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Lines of a log of the test's log folder at Warning that contain the text.
long Warned(const std::string& log, const std::string& text) {
    const auto lines = rozozi::test::LogLines(log);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix "W|".
        return line.rfind("W|", 0) == 0 && line.find(text) != std::string::npos;
    });
}

// A log host where nothing has rotated yet has no old/: the first cycle makes
// it, with the log folder's own mode, and the closed logs go there compressed,
// each no more open than it was.
TEST_F(MaintenanceTest, AFreshLogHostGetsOldAndItsIdleLogsCompressedAtTheFirstCycle) {
    fs::remove_all(folder + "/old");
    // Set before the cycle runs, because the new old/ is compared with this mode below.
    ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
    chmod(File("isdn.log", 100, 25).c_str(), 0600);
    // Two different modes show that the archive takes its mode from the log; a fixed 0600 would
    // fail here. Changing the mode leaves the modification time alone, so the files stay 25 hours
    // old.
    chmod(File("sip.log", 100, 25).c_str(), 0640);
    File("10.0.0.5/q931.log", 100, 30);
    // The folder's archive is expected at 0600 as well, the mode of the single file in it,
    // although the folder itself keeps its default mode.
    chmod((folder + "/10.0.0.5/q931.log").c_str(), 0600);
    Age(folder + "/10.0.0.5", 30);

    Maintenance worker(folder);
    worker.RunCycle();

    ASSERT_TRUE(fs::is_directory(folder + "/old"));
    EXPECT_EQ(ModeOf(folder + "/old"), 0750u);
    const struct {
        const char* archive;
        mode_t mode;
    } expected[] = {{"old/isdn.log.gz", 0600}, {"old/sip.log.gz", 0640},
                    {"old/10.0.0.5.tar.gz", 0600}};
    for (const auto& e : expected) {
        ASSERT_TRUE(Exists(e.archive)) << e.archive;
        EXPECT_EQ(ModeOf(folder + "/" + e.archive), e.mode) << e.archive;
        EXPECT_EQ(std::system(Gzip(folder + "/" + e.archive).c_str()), 0) << e.archive;
    }
    EXPECT_FALSE(Exists("isdn.log"));
    EXPECT_FALSE(Exists("10.0.0.5"));
}

// A compressed log stays its owner's: the root service makes the copy.
TEST_F(MaintenanceTest, ACompressedLogKeepsItsOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user takes root to make";
    // Placed in old/ directly, so the compress step alone has work to do.
    const std::string log = File("old/app.log", 100, 25);
    ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(log.c_str(), 0600), 0);
    Maintenance worker(folder);
    worker.CompressStep();
    struct stat info {};
    ASSERT_EQ(stat((folder + "/old/app.log.gz").c_str(), &info), 0);
    // Root creates the archive, so without handing it over it would belong to uid 0.
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Whoever can write the log folder may plant links in it; the root service
// that keeps the folder never acts on what they point to.
TEST_F(MaintenanceTest, PlantedLinksLeaveTheirTargetsUntouchedAndAreLogged) {
    // A sibling of the log folder, which SetUp does not clear; the test therefore removes it both
    // before and after.
    const std::string elsewhere = folder + "-elsewhere";
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere + "/tree");
    const std::string secret = elsewhere + "/secret";
    KTestEnvironment::WriteFile(secret, "root only");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    KTestEnvironment::WriteFile(elsewhere + "/tree/inner.log", "inner");
    // The targets are aged past the idle limit, so that being too recent cannot be what spares
    // them.
    Age(secret, 48);
    Age(elsewhere + "/tree/inner.log", 48);
    Age(elsewhere + "/tree", 48);
    ASSERT_EQ(symlink(secret.c_str(), (folder + "/old/leak.log").c_str()), 0);
    ASSERT_EQ(symlink((elsewhere + "/tree").c_str(), (folder + "/old/linked").c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), (folder + "/top.log").c_str()), 0);
    // A link waiting at the name the compressed copy would take.
    File("old/isdn.log", 100, 30);
    // The link dangles: creating the archive through it would make the file made-by-root outside
    // the log folder, which is checked below.
    ASSERT_EQ(symlink((elsewhere + "/made-by-root").c_str(), (folder + "/old/isdn.log.gz").c_str()),
              0);

    Maintenance worker(folder);
    worker.RunCycle();
    // With a limit of 0 the delete step wants everything in old/ gone, the hardest case for the
    // targets of the links there.
    worker.DeleteStep(0);

    EXPECT_EQ(KTestEnvironment::ReadFile(secret), "root only");
    EXPECT_EQ(ModeOf(secret), 0600u);
    EXPECT_EQ(KTestEnvironment::ReadFile(elsewhere + "/tree/inner.log"), "inner");
    EXPECT_FALSE(fs::exists(elsewhere + "/made-by-root"));
    for (const char* name : {"old/leak.log.gz", "old/linked.tar", "old/linked.tar.gz"})
        EXPECT_FALSE(Exists(name)) << name;
    EXPECT_FALSE(Exists("old/top.log"));
    // Exists follows links and would report on the target, so the link itself is asked for.
    EXPECT_TRUE(fs::is_symlink(folder + "/top.log"));
    // The real log was compressed beside the planted name and then deleted.
    EXPECT_FALSE(Exists("old/isdn.log"));
    for (const char* planted : {"/old/leak.log: a symbolic link", "/old/linked: a symbolic link",
                                "/top.log: a symbolic link"})
        EXPECT_GE(Warned("rozozi", "Skipped " + fs::canonical(folder).string() + planted), 1)
            << planted;
    fs::remove_all(elsewhere);
}

// An old/ that is not a folder of its own stops the moves, and says so.
TEST_F(MaintenanceTest, AnOldThatIsALinkReceivesNothingAndIsReported) {
    const std::string elsewhere = folder + "-elsewhere";
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    fs::remove_all(folder + "/old");
    ASSERT_EQ(symlink(elsewhere.c_str(), (folder + "/old").c_str()), 0);
    File("isdn.log", 100, 25);
    Maintenance worker(folder);
    worker.MoveStep();
    worker.CompressStep();
    EXPECT_TRUE(Exists("isdn.log"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_GE(Warned("logdepot", "Could not open the folder old of the log folder"), 1);
    fs::remove_all(elsewhere);
}

// The taken name gets a number before its extension, isdn.log becoming isdn.1.log, and the file
// already in old/ is not overwritten.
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
        // Empty, so it adds nothing to the sums, yet older than the files in old/: age alone must
        // not make it a candidate.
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
