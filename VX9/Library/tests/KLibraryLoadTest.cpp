// The shared library as an application sees it: loaded by path, started
// and unloaded, with its helper libraries found or not on the search path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/vx9api.h"

namespace {

bool HelpersOnPath() {
    return getenv("VX9_HELPERS_ON_PATH") != nullptr;
}

class KLoadedLibrary {
public:
    KLoadedLibrary() : handle(dlopen(VX9_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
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

std::string ApiLog() {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("vx9"));
}

}  // namespace

TEST(KLibraryLoad, RefusesAnotherVersionAndAMissingIdentificationLibrary) {
    if (HelpersOnPath())
        GTEST_SKIP() << "runs without the helper libraries on the search path";
    KLoadedLibrary library;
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
    EXPECT_NE(dlopen(VX9_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(KLibraryLoadWithHelpers, StartRunsToTheDeviceDiscovery) {
    if (!HelpersOnPath())
        GTEST_SKIP() << "runs with the helper stand-ins on the search path";
    KLoadedLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    EXPECT_STREQ(library.Start(3, 4, 5), "No Pelmo devices found.");
    EXPECT_STREQ(library.Start(3, 4, 5), "API already initialized");
    library.Unload();
    const std::string log = ApiLog();
    EXPECT_NE(log.find("VX9 is about to connect to media server"), std::string::npos);
    EXPECT_NE(log.find("No Pelmo devices found."), std::string::npos);
    EXPECT_EQ(log.find("Watchdog commands disabled"), std::string::npos) << log;
}
