// The shared library as an application sees it: loaded by path, started
// and unloaded, with its helper libraries found or not on the search path.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/vx9api.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

namespace {

bool HelpersOnPath() {
    return getenv("VX9_HELPERS_ON_PATH") != nullptr;
}

class KLoadedLibrary {
public:
    explicit KLoadedLibrary(const std::string& path = VX9_LIBRARY)
        : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~KLoadedLibrary() { Unload(); }
    void Unload() {
        if (handle)
            dlclose(handle);
        handle = nullptr;
    }
    bool Loaded() const { return handle != nullptr; }
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    const char* Start(int major, int minor, int build) {
        return Get<const char* (*)(int, int, int)>("vx9Start")(major, minor, build);
    }

private:
    void* handle;
};

// The library copied into a folder of its own, away from its helpers.
std::string LoneCopyOfTheLibrary() {
    namespace fs = std::filesystem;
    const fs::path folder = rozozi::test::KTestEnvironment::Get().Root() + "/lone";
    fs::create_directories(folder);
    const fs::path copy = folder / fs::path(VX9_LIBRARY).filename();
    fs::copy_file(VX9_LIBRARY, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// One key of the sample's system.yaml set to a value.
void SetKey(std::string& text, const std::string& key, const std::string& value) {
    const size_t at = text.find("\n  " + key + ":");
    if (at == std::string::npos) {
        text.clear();
        return;
    }
    const size_t end = text.find('\n', at + 1);
    text.replace(at, end - at, "\n  " + key + ": " + value);
}

// The sample's system.yaml with the media server on that port and the
// module server on a free port of this host.
std::string SampleSystem(uint16_t mediaServerPort) {
    std::string text = rozozi::test::KTestEnvironment::ReadFile(std::string(VX9_SAMPLE_DIR) +
                                                                "/config/system.yaml");
    SetKey(text, "MediaServerPort", std::to_string(mediaServerPort));
    SetKey(text, "SignalingServerAddress", "127.0.0.1");
    SetKey(text, "SignalingServerPort", std::to_string(rozozi::test::KLoopbackServer::FreePort()));
    return text;
}

// The sample configuration and data folders in the work directory, with
// system.yaml as given when `system` is not empty.
void WriteConfiguration(const std::string& system = "") {
    namespace fs = std::filesystem;
    const fs::path config = rozozi::test::KTestEnvironment::Get().WorkDir() + "/config";
    fs::create_directories(config);
    for (const auto& entry : fs::directory_iterator(std::string(VX9_SAMPLE_DIR) + "/config"))
        fs::copy_file(entry.path(), config / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    fs::copy(std::string(VX9_SAMPLE_DIR) + "/data",
             rozozi::test::KTestEnvironment::Get().WorkDir() + "/data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!system.empty())
        rozozi::test::KTestEnvironment::WriteFile(config / "system.yaml", system);
}

// The sample's system.yaml without its Fax document.
std::string SystemWithoutFax() {
    std::string text = rozozi::test::KTestEnvironment::ReadFile(std::string(VX9_SAMPLE_DIR) +
                                                                "/config/system.yaml");
    const size_t start = text.find("---\nFax:");
    const size_t end = text.find("\n---\n", start + 1);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    return text.erase(start, end + 1 - start);
}

std::string ApiLog() {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("vx9"));
}

// The stops the API log holds so far.
size_t StopLines() {
    namespace fs = std::filesystem;
    if (!fs::exists(rozozi::test::KTestEnvironment::Get().LogFile("vx9")))
        return 0;
    size_t count = 0;
    for (const std::string& line : rozozi::test::SplitLines(ApiLog()))
        count += line.ends_with("| vx9Stop()");
    return count;
}

// The entries of a folder of /proc (descriptors, threads).
size_t Entries(const char* folder) {
    namespace fs = std::filesystem;
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(KLibraryLoad, RefusesAnotherVersionAndAMissingIdentificationLibrary) {
    if (HelpersOnPath())
        GTEST_SKIP() << "runs without the helper libraries on the search path";
    WriteConfiguration();
    // The build tree keeps the helpers beside the library, where its run
    // path finds them: a copy of the library alone in a folder has none.
    const std::string alone = LoneCopyOfTheLibrary();
    KLoadedLibrary library(alone);
    ASSERT_TRUE(library.Loaded()) << dlerror();
    EXPECT_STREQ(library.Start(3, 5, 0),
                 "VX9 version incompatibility. Required by application: 3.5.0, Minimum/maximum "
                 "possible version:: 3.0.0/3.4.5");
    const std::string missing = library.Start(3, 4, 5);
    EXPECT_EQ(missing.rfind("Error loading bdi.so: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("bdi.so: cannot open shared object file"), std::string::npos) << missing;
    EXPECT_EQ(library.Get<int (*)(int*, VX9_EVENT*, int*, unsigned)>("vx9GetNextEvent")(
                  nullptr, nullptr, nullptr, 0),
              ksNotAvailable);
    EXPECT_EQ(library.Get<void*>("vx9_init"), nullptr);
    library.Unload();
    EXPECT_NE(ApiLog().find("Error loading bdi.so: "), std::string::npos);
    // The library stays mapped; its unload hook runs when this process exits.
    EXPECT_NE(dlopen(alone.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(KLibraryLoadWithHelpers, TheSampleStartsWithItsModuleAndListsIt) {
    if (!HelpersOnPath())
        GTEST_SKIP() << "runs with the helper stand-ins on the search path";
    mediaserver::KMediaServerStandIn mediaServer;
    WriteConfiguration(SampleSystem(mediaServer.Up()));
    KLoadedLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    ASSERT_EQ(library.Start(3, 4, 5), nullptr) << ApiLog();
    EXPECT_EQ(mediaServer.RemoteIds().size(), 1u);
    EXPECT_STREQ(library.Start(3, 4, 5), "API already initialized");
    // The configured module is a device before it connects: not ready.
    ASSERT_EQ(library.Get<int (*)()>("vx9GetDeviceCount")(), 1);
    VX9_DEVICE_CONFIG config{};
    EXPECT_EQ(library.Get<int (*)(int, unsigned, void*, int)>("vx9GetDeviceConfig")(
                  0, 1000000000u, &config, sizeof config),
              ksSuccess);
    EXPECT_EQ(config.SerialNumber, 70000);
    EXPECT_EQ(config.LinkCount, 2);
    EXPECT_EQ(config.ChannelCount, 60);
    // The library runs its own SS7 manager: "ss7" queries answer through
    // it, on the sample's (empty) ss7.yaml.
    char answer[256] = "?";
    EXPECT_EQ(library.Get<int (*)(const char*, char*, int)>("vx9QueryInformation")(
                  "ss7.isup.circuitGroup", answer, int(sizeof answer)),
              ksSuccess)
        << ApiLog();
    EXPECT_STREQ(answer, "");
    library.Get<void (*)()>("vx9Stop")();
    // A stopped library stays stopped: a start is refused and makes nothing.
    const size_t descriptors = Entries("/proc/self/fd"), threads = Entries("/proc/self/task");
    EXPECT_STREQ(library.Start(3, 4, 5), "Invalid API state");
    EXPECT_LE(Entries("/proc/self/fd"), descriptors);
    EXPECT_LE(Entries("/proc/self/task"), threads);
    EXPECT_EQ(mediaServer.RemoteIds().size(), 1u);
    library.Unload();
    const std::string log = ApiLog();
    EXPECT_NE(log.find("VX9 is about to connect to media server"), std::string::npos);
    EXPECT_NE(log.find("1 OBX device(s) configured"), std::string::npos) << log;
    EXPECT_NE(log.find("VX9 successfully started"), std::string::npos) << log;
    // The software SIP device was made and, without channels, left out.
    EXPECT_NE(log.find("VoIP disabled (channel count == 0)"), std::string::npos);
    EXPECT_EQ(log.find("Watchdog commands disabled"), std::string::npos) << log;
    // The sample's klog.cfg keeps Trace off: no line of the start is one.
    for (const std::string& line : rozozi::test::SplitLines(log))
        EXPECT_FALSE(line.starts_with("T|")) << line;
}

// An application that returns from main without stopping the library, after
// a start that succeeded or one that failed at the media server: the exit
// takes the library down and the process ends with its own status. Each
// case is a child of a process that has no other thread, so the child's
// exit handlers are the only ones that run.
TEST(KLibraryExit, AProcessThatEndsWithoutAStopExitsWithItsOwnStatus) {
    if (!HelpersOnPath())
        GTEST_SKIP() << "runs with the helper stand-ins on the search path";
    for (const bool served : {true, false}) {
        SCOPED_TRACE(served ? "started" : "failed at the media server");
        const size_t stopsBefore = StopLines();
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Never destroyed: it serves until the process is gone.
            auto* mediaServer = new mediaserver::KMediaServerStandIn();
            const uint16_t port =
                served ? mediaServer->Up() : rozozi::test::KLoopbackServer::FreePort();
            WriteConfiguration(SampleSystem(port));
            void* handle = dlopen(VX9_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                _exit(3);
            auto start = reinterpret_cast<const char* (*)(int, int, int)>(dlsym(handle, "vx9Start"));
            const bool started = start(3, 4, 5) == nullptr;
            if (started != served)
                _exit(4);
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(StopLines(), stopsBefore + 1) << ApiLog();
    }
}

TEST(KLibraryLoad, AConfigurationErrorRefusesTheStartUntilTheDocumentIsThere) {
    // A media-server port nobody listens on: the sample's own may be served
    // by whatever else runs on this host.
    const uint16_t port = rozozi::test::KLoopbackServer::FreePort();
    std::string withoutFax = SystemWithoutFax();
    SetKey(withoutFax, "MediaServerPort", std::to_string(port));
    ASSERT_FALSE(withoutFax.empty());
    WriteConfiguration(withoutFax);
    KLoadedLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    EXPECT_STREQ(library.Start(3, 4, 5),
                 "Configuration Validation Error: Could not find document 'Fax' in file "
                 "'system.yaml'(system.yaml:Fax)");
    // Once the document is back the start goes on past the configuration.
    WriteConfiguration(SampleSystem(port));
    const char* next = library.Start(3, 4, 5);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(std::string(next).find("Configuration"), std::string::npos) << next;
}

// Its own process: a library's media-server connection is made once.
TEST(KLibraryLoadWithoutMediaServer, AStartWithoutItsMediaServerGivesUpAndSaysWhere) {
    if (!HelpersOnPath())
        GTEST_SKIP() << "runs with the helper stand-ins on the search path";
    const uint16_t port = rozozi::test::KLoopbackServer::FreePort();
    WriteConfiguration(SampleSystem(port));
    KLoadedLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    // The start gives up by itself: without a bound on the connection it
    // would wait here for good. How long the attempts go on is the comm
    // client's time limit, checked on its own clock in its tests.
    const char* started = library.Start(3, 4, 5);
    ASSERT_NE(started, nullptr);
    const std::string failure = started;
    EXPECT_NE(failure, "No Pelmo devices found.");
    library.Unload();
    const std::string log = ApiLog();
    const size_t connecting = log.find("VX9 is about to connect to media server");
    ASSERT_NE(connecting, std::string::npos);
    EXPECT_NE(log.find(failure, connecting), std::string::npos) << failure;
    // The failure itself names the media server and where it looked, next
    // to the socket error.
    const std::string tried =
        "Could not connect to media server at 127.0.0.1:" + std::to_string(port) +
        " [Socket error: ";
    EXPECT_EQ(failure.rfind(tried, 0), 0u) << failure;
    EXPECT_EQ(log.find("No Pelmo devices found."), std::string::npos);
}
