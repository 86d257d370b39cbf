#pragma once
// Included by every test program: before anything logs, points the log, work
// and run directories (PELMO_LOG_DIR, PELMO_WORK_DIR, PELMO_RUN_DIR) and the
// module root of the board programs (PELMO_MODULE_ROOT) to a fresh temporary
// folder of this process, so that no test touches the
// system's real places. The folder is removed at exit unless
// PELMO_KEEP_TEST_DIRS is set.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rozozi::test {

class KTestEnvironment {
public:
    static KTestEnvironment& Get() {
        static KTestEnvironment environment;
        return environment;
    }

    const std::string& Root() const { return root; }
    const std::string& LogDir() const { return logDir; }
    const std::string& WorkDir() const { return workDir; }
    const std::string& RunDir() const { return runDir; }
    const std::string& ModuleRoot() const { return moduleRoot; }

    // The path of the file of a log name in the log directory.
    std::string LogFile(const std::string& name) const { return logDir + "/" + name + ".log"; }

    // Writes config/klog.cfg in the work directory.
    void WriteKlogCfg(const std::string& content) const {
        WriteFile(workDir + "/config/klog.cfg", content);
    }

    static void WriteFile(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }

    // The whole file, empty when it does not exist.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    KTestEnvironment(const KTestEnvironment&) = delete;
    KTestEnvironment& operator=(const KTestEnvironment&) = delete;

private:
    KTestEnvironment() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmo-test-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        root = pattern;
        owner = getpid();
        logDir = root + "/log";
        workDir = root + "/work";
        runDir = root + "/run";
        moduleRoot = root + "/module";
        std::filesystem::create_directories(workDir + "/config");
        // Open to all, so that a test's child process that drops its
        // privileges can still log.
        for (const std::string* dir : {&root, &logDir, &workDir, &runDir, &moduleRoot}) {
            std::filesystem::create_directories(*dir);
            std::filesystem::permissions(*dir, std::filesystem::perms::all);
        }
        setenv("PELMO_LOG_DIR", logDir.c_str(), 1);
        setenv("PELMO_WORK_DIR", (workDir + "/").c_str(), 1);
        setenv("PELMO_RUN_DIR", (runDir + "/").c_str(), 1);
        setenv("PELMO_MODULE_ROOT", (moduleRoot + "/").c_str(), 1);
    }
    ~KTestEnvironment() {
        // A child process (a death test) leaves the folder to its parent.
        if (getpid() != owner || getenv("PELMO_KEEP_TEST_DIRS")) return;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root, logDir, workDir, runDir, moduleRoot;
    pid_t owner = 0;
};

namespace detail {
// Runs during static initialisation, before main and before any logger.
inline KTestEnvironment& environmentAtStart = KTestEnvironment::Get();
}  // namespace detail

}  // namespace rozozi::test
