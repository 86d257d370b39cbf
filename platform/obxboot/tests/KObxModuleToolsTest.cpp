// The booted module's insmod, rmmod and mknod: what they take, what they
// refuse, and what the module sees afterwards.
#include <elf.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ROzozi/tests/KTempDir.h"

namespace {

// Each test gets its own directory tree and drives the tools as child processes, so it judges them
// by exit status and by the files they leave behind. The two environment variables steer the tools
// to that tree and reach the children because Run passes on environ.
class KObxModuleToolsTest : public ::testing::Test {
protected:
    KObxModuleToolsTest() {
        std::filesystem::create_directories(root + "/dev");
        std::filesystem::create_directories(root + "/var/run");
        std::filesystem::create_directories(dir / "bin");
        // All four names link to one program, which has to tell from the name it was started by
        // which tool to be.
        for (const char* name : {"insmod", "rmmod", "mknod", "other"})
            std::filesystem::create_symlink(PELMO_OBXMODTOOLS, dir / ("bin/" + std::string(name)));
        setenv("PELMO_MODULE_ROOT", root.c_str(), 1);
        setenv("PELMO_RUN_DIR", (root + "/var/run").c_str(), 1);
    }
    ~KObxModuleToolsTest() override {
        // The environment belongs to the whole test process, so it is cleared before another test
        // can inherit a deleted tree.
        unsetenv("PELMO_MODULE_ROOT");
        unsetenv("PELMO_RUN_DIR");
    }

    // The tool's exit status.
    int Run(const std::string& name, std::vector<std::string> arguments) {
        const std::string program = dir / ("bin/" + name);
        // The pointers refer to the strings in program and arguments, which both live until the
        // child has been waited for.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        const int spawned =
            posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A child that was not started or that died by a signal gives -1, which no test expects as
        // a status.
        if (spawned != 0)
            return -1;
        int status = 0;
        // Leaving on an interrupted wait would keep status at 0, which decodes as a successful
        // exit.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Writes a bare ELF header with magic, class and type set and the rest zero; the type lets a
    // test make an executable instead of a relocatable object.
    std::string KernelObject(const std::string& name, uint16_t type = ET_REL) {
        Elf64_Ehdr header{};
        memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_type = type;
        const std::string path = dir / name;
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before a
        // tool opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(&header), sizeof header);
        return path;
    }
    // A missing list reads as an empty string, the same as a list with nothing in it.
    std::string Loaded() {
        std::ifstream in(root + "/var/run/modules");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    KTempDir dir;
    // Initialised from dir, so it must stay declared after it.
    const std::string root = dir / "root";
};

TEST_F(KObxModuleToolsTest, DriversLoadOnceAndUnloadByNameOrFile) {
    const std::string gpio = KernelObject("pelmo_am17_gpio.ko");
    const std::string pol = KernelObject("pelmo-am17-pol.ko");
    EXPECT_EQ(Run("insmod", {gpio}), 0);
    EXPECT_EQ(Run("insmod", {pol, "debug=1"}), 0);
    // The listed name drops .ko and turns hyphens into underscores: pelmo-am17-pol.ko becomes
    // pelmo_am17_pol.
    EXPECT_EQ(Loaded(), "pelmo_am17_gpio\npelmo_am17_pol\n");
    EXPECT_EQ(Run("insmod", {gpio}), 1) << "already loaded";
    EXPECT_EQ(Run("rmmod", {gpio}), 0) << "by its file";
    EXPECT_EQ(Run("rmmod", {"pelmo_am17_gpio"}), 1) << "no longer loaded";
    EXPECT_EQ(Run("rmmod", {"pelmo_am17_pol"}), 0) << "by its name";
    EXPECT_EQ(Loaded(), "");
    EXPECT_EQ(Run("insmod", {gpio}), 0) << "loads again after its unload";
    EXPECT_EQ(Loaded(), "pelmo_am17_gpio\n");
}

TEST_F(KObxModuleToolsTest, WhatIsNoKernelObjectOrNoRequestIsRefused) {
    // Longer than the 64-byte ELF header, so the content and not the length has to be the ground
    // for refusal.
    std::ofstream(dir / "text.ko") << "not a driver at all, long enough to hold a header......."
                                      "................................";
    const std::vector<std::pair<std::string, std::vector<std::string>>> refused{
        {"insmod", std::vector<std::string>{}},
        {"insmod", {dir / "missing.ko"}},
        {"insmod", {dir / "text.ko"}},
        {"insmod", {KernelObject("program.ko", ET_EXEC)}},
        {"rmmod", std::vector<std::string>{}},
        {"rmmod", {"a", "b"}},
        {"mknod", {"/dev/x", "b", "1", "0"}},
        {"mknod", {"/dev/x", "c", "one", "0"}},
        {"mknod", {"/dev/x", "c", "-1", "0"}},
        {"mknod", {"/dev/x", "c", "1"}},
        {"mknod", {"/dev/../../escape", "c", "1", "0"}},
    };
    for (const auto& [tool, arguments] : refused)
        EXPECT_EQ(Run(tool, arguments), 1) << tool << " with " << arguments.size() << " arguments";
    EXPECT_EQ(Loaded(), "");
    // Taken from the module root, /dev/../../escape climbs one level too far and would land here.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
    EXPECT_FALSE(std::filesystem::exists(root + "/dev/x"));
    EXPECT_EQ(Run("other", {}), 64) << "called under a name it does not play";
}

TEST_F(KObxModuleToolsTest, NodesAppearInsideTheModuleRootOnce) {
    EXPECT_EQ(Run("mknod", {"/dev/gpio", "c", "240", "0"}), 0);
    // Checks that something exists at the path, not its type or device numbers.
    EXPECT_TRUE(std::filesystem::exists(root + "/dev/gpio"));
    EXPECT_EQ(Run("mknod", {"/dev/gpio", "c", "240", "0"}), 1) << "there already";
    EXPECT_EQ(Run("mknod", {"/dev/nodir/x", "c", "240", "1"}), 1) << "no such folder";
}

}  // namespace
