// The shared library as the main library loads it, on this machine's real
// USB stack, where no watchdog is attached.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ScriptedUsbBackend.h"

using hwttest::HasLine;

TEST(HwtLibrary, LoadsAndAnswersWithoutAWatchDog) {
    hwttest::HwtLogCapture capture;
    void* library = dlopen(HWT_LIBRARY, RTLD_NOW);
    const std::string log = capture.Taken();
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_TRUE(HasLine(log, 'I', "KWatchDog library starting...")) << log;
    EXPECT_TRUE(HasLine(log, 'N', "No hwtusb devices found")) << log;
    EXPECT_TRUE(HasLine(log, 'I', "\tNo devices found")) << log;

    auto fn = [library](const char* name) {
        void* f = dlsym(library, name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    };
    auto count = reinterpret_cast<int (*)()>(fn("hwtDevCount"));
    auto status = reinterpret_cast<int (*)(int)>(fn("hwtStatus"));
    auto start = reinterpret_cast<int (*)(int)>(fn("hwtStartWatch"));
    auto stop = reinterpret_cast<int (*)(int)>(fn("hwtStopWatch"));
    auto ping = reinterpret_cast<int (*)(int)>(fn("hwtPingWatch"));
    auto serial = reinterpret_cast<int (*)(int)>(fn("hwtDevSerial"));
    auto links = reinterpret_cast<int (*)(int)>(fn("hwtDevLinks"));
    auto configure = reinterpret_cast<int (*)(int, int, int)>(fn("hwtConfigure"));
    auto debug = reinterpret_cast<void (*)(int)>(fn("hwtDebugLog"));
    ASSERT_TRUE(count && status && start && stop && ping && serial && links && configure && debug);
    debug(1);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(status(0), 4);
    EXPECT_EQ(start(0), 1);
    EXPECT_EQ(stop(0), 1);
    EXPECT_EQ(ping(0), 1);
    EXPECT_EQ(configure(0, 300, 255), 1);
    EXPECT_EQ(serial(-1), 0);
    EXPECT_EQ(links(count()), 0);
}
