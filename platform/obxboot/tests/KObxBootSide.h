#pragma once
// The host side of a module's boot, shared by the boot tests: the modules'
// bridge beside the test network, the boot server running on its settings
// and folder, the module's root, and reading the host's logs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "ROzozi/tests/KTempDir.h"
#include "Tools/BOSY/tests/KTestNetwork.h"
#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/KServiceProvisioning.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace obxboot::test {

namespace fs = std::filesystem;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

// The private network's own bound for a case that boots a module: its
// boot waits take up to 180 s (a sanitized build beside a loaded suite),
// then its programs are stopped, each given up to 20 s. The default bound
// would end the child before such a wait is over; 280 s stays below the
// 300 s ctest gives these cases, so the child ends and says why first.
constexpr unsigned kBootCaseLimitSeconds = 280;

inline int Run(const std::vector<rozozi::kstring>& arguments) {
    int status = -1;
    rozozi::Exec(arguments, &status);
    return status;
}

inline size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

inline size_t LogLinesWith(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (const std::string& line : rozozi::test::LogLines(log))
        count += line.find(text) != std::string::npos;
    return count;
}

// Polls the condition every 10 ms until it holds or timeoutMs have passed.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits up to timeoutMs for the log to hold count lines with the text.
inline bool AwaitLogLines(const std::string& log, const std::string& text, size_t count,
                          int timeoutMs) {
    return Eventually([&] { return LogLinesWith(log, text) >= count; }, timeoutMs);
}

// The regular files under a folder whose programs still write, rotate and
// remove their logs: an entry that goes while it is walked is passed over.
inline std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code gone;
        if (it->is_regular_file(gone))
            files.push_back(it->path().string());
    }
    return files;
}

// Every log of the host's programs (the log server's own copies of the
// module's files under data/ left out: the module's lines are in its log).
inline std::string HostLogs() {
    std::string text;
    for (const std::string& file : FilesUnder(KTestEnvironment::Get().LogDir()))
        if (file.find("/data/") == std::string::npos)
            text += KTestEnvironment::ReadFile(file);
    return text;
}

// The lines of the logs that module 1234 sent.
inline std::string ModuleLines(const std::string& logs) {
    std::string lines;
    std::istringstream in(logs);
    for (std::string line; std::getline(in, line);)
        if (line.find("|D1234|") != std::string::npos)
            lines += line + "\n";
    return lines;
}

// The module's own log files, each after its name, cut to 4000 bytes.
inline std::string ModuleFiles(const std::string& module) {
    std::string messages = KTestEnvironment::ReadFile(module + "/var/log/messages");
    for (const std::string& file : FilesUnder(module + "/var/log"))
        messages += "\n== " + file + "\n" + KTestEnvironment::ReadFile(file).substr(0, 4000);
    return messages;
}

// The boot server's folder: a package of the real boot step 2 and a board
// application that restarts the module, signed by a key of the test.
inline bool WriteFolder(const std::string& root, const std::string& folder) {
    const std::string stage = root + "/stage";
    fs::create_directories(stage);
    fs::create_directories(folder);
    fs::copy_file(PELMO_STEP2, stage + "/pelmo_am17_01");
    KTestEnvironment::WriteFile(stage + "/boardapp.am17",
                                "#!/bin/sh\n"
                                "echo started >> \"$PELMO_MODULE_ROOT/started\"\n"
                                "exec busybox reboot -f\n");
    return Run({"tar", "-czf", stage + "/pelmo_am17_01.tgz", "-C", stage, "pelmo_am17_01",
                "boardapp.am17"}) == 0 &&
           Run({PELMO_BOOTPACK, "keys", root + "/boot.key", root + "/boot_manifest.pub"}) == 0 &&
           Run({PELMO_BOOTPACK, root + "/boot.key", folder, stage + "/pelmo_am17_01.tgz"}) == 0;
}

// The module's own file system, with busybox as its tftp and tar.
inline void WriteModule(const std::string& module, const std::string& publicKey) {
    for (const char* sub : {"/usr/bin", "/usr/lib", "/bin", "/etc/pelmo", "/etc/dropbear", "/dev",
                            "/proc", "/mnt", "/var/log/pelmo", "/var/run"})
        fs::create_directories(module + sub);
    fs::create_symlink("/bin/busybox", module + "/bin/tftp");
    fs::create_symlink("/bin/busybox", module + "/bin/tar");
    fs::copy_file(publicKey, module + "/etc/pelmo/boot_manifest.pub");
}

// The service channel's keys of one run, new each time and never kept in
// the tree, made as boardctl's modulekeys makes them for module 1234 (the
// serial of the Devices lists here): the module's half (its private key, a
// copy of the administrator's public key) in the module's configuration
// folder, the administrator's key and the module's public value in the
// host's. Every file root-only (mode 0600).
inline void WriteServiceKeys(const std::string& moduleConfig, const std::string& hostConfig) {
    for (const std::string& earlier :  // an earlier case's keys
         {moduleConfig + "/service-provider.key", moduleConfig + "/service-requester.pub",
          hostConfig + "/service-requester.key", hostConfig + "/service-requester.pub",
          KServiceKeyFiles::ModulePublicKey(hostConfig, "1234")})
        fs::remove(earlier);
    fs::create_directories(hostConfig);
    KServiceProvisioning::MakeModuleKeys(hostConfig, "1234", moduleConfig);
}

// The host side of a module's boot: the modules' bridge at 10.8.0.1 beside
// the test network, the boot server running on the work directory's
// settings (system.yaml and devices.yaml as given) and its folder, and the
// module's root. With devices of its own, the boot server runs on a work
// directory of its own (BosyDevices() names its devices.yaml), so that it
// can give the module another address than the other servers expect.
struct KBootServerSide {
    struct Settings {
        bool built = false;
        std::string system = "---\nNetwork: {}\n";
        std::string devices = "Devices:\n  - 1234: {Type: OBX, IP: 10.8.0.7}\n";
        std::string bosyDevices{};
    };

    explicit KBootServerSide(bosy::test::KTestNetwork& network) : KBootServerSide(network, {}) {}
    KBootServerSide(bosy::test::KTestNetwork& network, const Settings& settings)
        : built(settings.built) {
        ready = Start(network, settings);
    }

    std::string BosyDevices() const { return bosyWork + "/config/devices.yaml"; }

    bool Start(bosy::test::KTestNetwork& network, const Settings& settings) {
        const std::string config = KTestEnvironment::Get().WorkDir() + "/config/";
        if (network.Host("ip link add br0 type bridge && ip addr add 10.8.0.1/24 brd + dev br0 && "
                         "ip link set br0 up") != 0)
            return false;
        KTestEnvironment::WriteFile(config + "system.yaml", settings.system);
        KTestEnvironment::WriteFile(config + "devices.yaml", settings.devices);
        if (!settings.bosyDevices.empty()) {
            bosyWork = root + "/bosy-work";
            KTestEnvironment::WriteFile(bosyWork + "/config/system.yaml", settings.system);
            KTestEnvironment::WriteFile(BosyDevices(), settings.bosyDevices);
        }
        KTestEnvironment::WriteFile(bosyWork + "/config/bosy.yaml", "bosy:\n  Interfaces: []\n");
        const std::string data = bosyWork + "/data/am17";
        if (built) {
            // The module's own folder, as the build signed it.
            fs::create_directories(data);
            fs::copy(PELMO_MODULE_FOLDER, data,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            WriteModule(module, PELMO_MODULE_PUBLIC_KEY);
            WriteServiceKeys(module + "/etc/pelmo/config", config);
        } else {
            if (!WriteFolder(root, data))
                return false;
            WriteModule(module, root + "/boot_manifest.pub");
        }
        KChildProcess::Options options;
        options.environment = {{"PELMO_SYSLOG_FILE", root + "/bosy-syslog.log"}};
        if (!settings.bosyDevices.empty())
            options.environment.emplace_back("PELMO_WORK_DIR", bosyWork + "/");
        // The process's log may hold the lines of an earlier case.
        const size_t tftp = LogLinesWith("bosy", "Listening on 10.8.0.1:69");
        const size_t time = LogLinesWith("bosy", "Listening on 10.8.0.1:37");
        bosy = std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_BOSY, "nofork"},
                                               options);
        return AwaitLogLines("bosy", "Listening on 10.8.0.1:69", tftp + 1, 20000) &&
               AwaitLogLines("bosy", "Listening on 10.8.0.1:37", time + 1, 20000);
    }

    KTempDir folder;
    std::string root = folder.path;
    std::string module = root + "/module";
    std::string bosyWork = KTestEnvironment::Get().WorkDir();
    std::unique_ptr<KChildProcess> bosy;
    bool built = false;
    bool ready = false;
};

}  // namespace obxboot::test
