#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Common/ModuleSystem/tests/KRecordingModuleSystem.h"
#include "tests/support/KTestEnvironment.h"

using board::KModuleSystem;
using rozozi::test::KTestEnvironment;

namespace {

// The real system with another root, to check how paths map below it.
class KRootedSystem : public KModuleSystem {
public:
    explicit KRootedSystem(std::string root) : root(std::move(root)) {}
    const std::string& Root() override { return root; }

private:
    std::string root;
};

TEST(KModuleSystemTest, RootComesFromTheEnvironmentWithoutTrailingSlash) {
    // Every test program runs with a module root of its own.
    const std::string expected = KTestEnvironment::Get().ModuleRoot();
    ASSERT_EQ(getenv("PELMO_MODULE_ROOT"), expected + "/");
    EXPECT_EQ(KModuleSystem::Current().Root(), expected);
}

TEST(KModuleSystemTest, ModulePathsMapBelowTheRoot) {
    struct Case {
        std::string root, path, host;
    } cases[] = {
        {"/", "/proc/cmdline", "/proc/cmdline"},
        {"/tmp/m", "/proc/cmdline", "/tmp/m/proc/cmdline"},
        {"/tmp/m", "/etc/pelmo/replacements.yaml", "/tmp/m/etc/pelmo/replacements.yaml"},
        // A file of the working directory is not moved.
        {"/tmp/m", "vpd.txt", "vpd.txt"},
        {"/tmp/m", "", ""},
    };
    for (const Case& c : cases) {
        KRootedSystem system(c.root);
        EXPECT_EQ(system.Path(c.path), c.host) << c.root << " " << c.path;
    }
}

TEST(KModuleSystemTest, CommandsGiveTheirExitStatus) {
    KModuleSystem& system = KModuleSystem::Current();
    EXPECT_EQ(system.Run({"true"}), 0);
    EXPECT_EQ(system.Run({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(system.Run({"sh", "-c", "kill -9 $$"}), 128 + 9);
    EXPECT_EQ(system.Run({"no-such-program-of-the-module"}), 127);
    EXPECT_EQ(system.Run({}), 127);
}

TEST(KModuleSystemTest, ArgumentsReachTheProgramUnchanged) {
    const std::string marker = KTestEnvironment::Get().Root() + "/a b;$(x)";
    ASSERT_EQ(KModuleSystem::Current().Run({"touch", marker}), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(KModuleSystemTest, QuietCommandsRunWithStandardErrorClosed) {
    // "2>&-": writing to the closed descriptor fails, so the command's exit
    // status tells whether standard error was open.
    const std::vector<std::string> probe = {"sh", "-c", "echo x >&2"};
    EXPECT_NE(KModuleSystem::Current().Run(probe, true), 0);
    EXPECT_EQ(KModuleSystem::Current().Run(probe, false), 0);
}

TEST(KModuleSystemTest, AnInstalledSystemTakesOverUntilItEnds) {
    KModuleSystem* real = &KModuleSystem::Current();
    {
        board::test::KRecordingModuleSystem recorder("/tmp/module");
        KModuleSystem& system = KModuleSystem::Current();
        EXPECT_EQ(&system, &recorder);
        system.Run({"insmod", "kgpio.ko"});
        system.Sleep(666);
        system.Reboot();
        EXPECT_THROW(system.Exit(-1), board::test::KModuleExit);
        EXPECT_EQ(recorder.Journal(), (std::vector<std::string>{"run insmod kgpio.ko", "sleep 666",
                                                                "reboot", "exit 255"}));
    }
    EXPECT_EQ(&KModuleSystem::Current(), real);
}

}  // namespace
