#pragma once
// The module as the boot steps' tests see it: a root folder of the test,
// a virtual clock that every sleep moves on, the system log collected, and
// the boot server played by a folder of served files. The module's TFTP
// client is replaced by a copy from that folder (a file may be served
// differently on each fetch), tar runs as busybox's, mount and umount are
// only recorded, and the process's replacement by a program is recorded
// and ends the step as KModuleExit with the status kExecuted.

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include "ROzozi/KClock.h"
#include "ROzozi/KSysLog.h"
#include "board/Common/ModuleSystem/tests/KRecordingModuleSystem.h"
#include "tests/support/KTestEnvironment.h"

namespace board::boot::test {

inline constexpr int kExecuted = 1000;

// The bytes followed by their trailer (zlib's CRC-32, most significant
// byte first).
inline std::string WithTrailer(const std::string& bytes) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            uInt(bytes.size()));
    std::string file = bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(char((crc >> shift) & 0xFF));
    return file;
}

inline std::string ReadFile(const std::string& path) {
    return rozozi::test::KTestEnvironment::ReadFile(path);
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The system log of the process while it lives.
class KSysLogLines {
public:
    KSysLogLines() {
        Lines().clear();
        previous = rozozi::SetSysLogHook(&Collect);
    }
    ~KSysLogLines() { rozozi::SetSysLogHook(previous); }

    void Clear() {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().clear();
    }
    std::vector<std::string> All() const {
        std::lock_guard<std::mutex> hold(Lock());
        return Lines();
    }
    bool Has(const std::string& line) const {
        for (const std::string& logged : All())
            if (logged == line)
                return true;
        return false;
    }
    int Count(const std::string& line) const {
        int count = 0;
        for (const std::string& logged : All())
            count += logged == line;
        return count;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Collect(int priority, const char* text) {
        const char* level = priority == LOG_ERR       ? "error: "
                            : priority == LOG_WARNING ? "warning: "
                                                      : "notice: ";
        std::lock_guard<std::mutex> hold(Lock());
        Lines().push_back(level + std::string(text));
    }
    rozozi::KSysLogHook previous;
};

class KBootTestSystem : public board::test::KRecordingModuleSystem {
public:
    KBootTestSystem(const std::string& root, std::string server)
        : KRecordingModuleSystem(root, &clock), server(std::move(server)) {
        for (const char* folder : {"/usr/bin", "/usr/lib", "/etc/pelmo/config", "/etc/dropbear",
                                   "/mnt", "/proc", "/dev"})
            std::filesystem::create_directories(root + folder);
        original = std::filesystem::current_path();
    }
    ~KBootTestSystem() override { std::filesystem::current_path(original); }

    // What the next fetches of name receive, in turn; the last one stays.
    void Serve(const std::string& name, const std::vector<std::string>& versions) {
        std::lock_guard<std::mutex> hold(lock);
        served[name] = std::deque<std::string>(versions.begin(), versions.end());
    }
    // The virtual times (ms) at which name was fetched.
    std::vector<uint64_t> Fetches(const std::string& name) const {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = fetches.find(name);
        return found == fetches.end() ? std::vector<uint64_t>{} : found->second;
    }

    int RunCapturing(const std::vector<std::string>& arguments, std::string& errorOutput,
                     size_t limit) override {
        std::string line = "run";
        for (const std::string& argument : arguments)
            line += " " + argument;
        Record(line);
        if (arguments.size() == 5 && arguments[0] == "tftp" && arguments[1] == "-g" &&
            arguments[2] == "-r")
            return Fetch(arguments[3], arguments[4], errorOutput);
        if (!arguments.empty() && arguments[0] == "tar") {
            std::vector<std::string> busybox{"busybox"};
            busybox.insert(busybox.end(), arguments.begin(), arguments.end());
            return KModuleSystem::RunCapturing(busybox, errorOutput, limit);
        }
        errorOutput = mountError;
        return mountStatus;
    }
    int Exec(const std::string& path, const std::vector<std::string>&) override {
        Record("exec " + path);
        throw board::test::KModuleExit{kExecuted};
    }
    bool SetClock(int64_t seconds) override {
        Record("clock " + std::to_string(seconds));
        return true;
    }

    rozozi::KVirtualClock clock;
    // The only address the boot server answers on.
    std::string server;
    // What mount reports.
    int mountStatus = 0;
    std::string mountError;

private:
    int Fetch(const std::string& name, const std::string& host, std::string& errorOutput) {
        std::lock_guard<std::mutex> hold(lock);
        fetches[name].push_back(clock.NowMs());
        auto found = served.find(name);
        if (host != server || found == served.end() || found->second.empty()) {
            errorOutput = host != server ? "tftp: timeout\n" : "tftp: server error: (1) File not found\n";
            return 1;
        }
        WriteFile(name, found->second.front());
        if (found->second.size() > 1)
            found->second.pop_front();
        return 0;
    }

    std::filesystem::path original;
    mutable std::mutex lock;
    std::map<std::string, std::deque<std::string>> served;
    std::map<std::string, std::vector<uint64_t>> fetches;
};

}  // namespace board::boot::test
