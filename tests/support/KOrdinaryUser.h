#pragma once
// A service run by an ordinary user with folders of that user's own: work
// (with config/), run, the syslog file and the core folder below one home
// folder, and a log folder the service makes itself. The user is nobody when
// the test runs as root, else the test's own user.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

class KOrdinaryUser {
public:
    static constexpr int kNobody = 65534;

    explicit KOrdinaryUser(const std::string& name)
        : home(KTestEnvironment::Get().Root() + "/" + name) {
        std::filesystem::create_directories(home + "/work/config");
        std::filesystem::create_directories(home + "/run");
    }

    // The uid the service runs under.
    uid_t Uid() const { return geteuid() == 0 ? uid_t(kNobody) : geteuid(); }
    std::string Config(const std::string& file) const { return home + "/work/config/" + file; }
    std::string LogFolder() const { return home + "/log"; }

    // Gives everything below the home to the user; call once the files are written.
    KChildProcess::Options Options() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            (void)!lchown(entry.path().c_str(), Uid(), Uid());
        (void)!chown(home.c_str(), Uid(), Uid());
        KChildProcess::Options options;
        options.environment = {{"PELMO_WORK_DIR", home + "/work/"},
                               {"PELMO_LOG_DIR", LogFolder()},
                               {"PELMO_RUN_DIR", home + "/run/"},
                               {"PELMO_SYSLOG_FILE", home + "/syslog.log"},
                               {"PELMO_CORE_DIR", home + "/core"}};
        options.uid = geteuid() == 0 ? kNobody : -1;
        return options;
    }

    // The owner of a running process.
    static uid_t OwnerOf(pid_t pid) {
        struct stat info {};
        return stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 ? info.st_uid
                                                                          : uid_t(-1);
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

private:
    std::string home;
};

}  // namespace rozozi::test
