/*
 * Checks how the watchdog handler combines its own checks with the results of a stub library,
 * through direct calls and through numbered commands with a text parameter. Most cases build their
 * own handlers, so what one handler has armed is unknown to the next. A handler over a null
 * library covers a machine without the watchdog library. The last case starts the whole API
 * instead and uses its global handler, because the count arrives as an event and not as a return
 * value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "VX9/HWTHandler.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/tests/KApiTestFixture.h"

using namespace vx9test;

namespace {

// The watchdog stand-in: two watchdogs, serials 1201 and 1305; a timeout
// of 0 is refused by the library with 7.
class HWTHandlerTest : public ::testing::Test {
protected:
    HWTLib library{kStubHwt.c_str()};
};

// The parameters are copied because the command gets a writable pointer; the copy ends with this
// call. A null stays null, so "no parameters" reaches the handler as such and not as an empty
// text.
int Command(HWTHandler& handler, int object, int code, const char* params = nullptr) {
    std::string text = params ? params : "";
    VX9_COMMAND command{object, code, params ? text.data() : nullptr};
    return handler.APICommand(object, &command);
}

// CountStop is a plain function without state, so it finds the list of the running case here. Set
// this before a stop can be counted.
std::vector<int>* stops = nullptr;
int CountStop(int position) {
    stops->push_back(position);
    return 0;
}

}  // namespace

TEST_F(HWTHandlerTest, StartChecksInOrderAndPassesTheLibraryResult) {
    HWTHandler handler(&library);
    HWTHandler without(nullptr);
    EXPECT_EQ(without.StartWatch(0, 300), ksNotAvailable);
    // Position 5 with timeout 256 gives ksInvalidParams, not ksFail, so the timeout is checked
    // before the position. Positions 2 and -1 lie just outside the two watchdogs. A timeout of 0
    // passes the handler's checks, and the library's 7 comes back unchanged.
    const struct {
        int position;
        unsigned timeout;
        int result;
    } cases[] = {{5, 256, ksInvalidParams},
                 {2, 30, ksFail},
                 {-1, 30, ksFail},
                 {0, 0, 7},
                 {1, 255, ksSuccess}};
    for (const auto& c : cases)
        EXPECT_EQ(handler.StartWatch(c.position, c.timeout), c.result)
            << c.position << "/" << c.timeout;
    // Position 0 was refused by the library, position 1 is armed.
    EXPECT_EQ(handler.PingWatch(0), ksInvalidState);
    EXPECT_EQ(handler.PingWatch(1), ksSuccess);
}

TEST_F(HWTHandlerTest, StopAndPingNeedAnArmedWatchdog) {
    HWTHandler handler(&library);
    EXPECT_EQ(Command(handler, 0, 71), ksInvalidState);
    EXPECT_EQ(Command(handler, 0, 70), ksInvalidState);
    EXPECT_EQ(Command(handler, 0, 69, "timeout=\"30\""), ksSuccess);
    EXPECT_EQ(Command(handler, 0, 71), ksSuccess);
    EXPECT_EQ(Command(handler, 0, 70), ksSuccess);
    EXPECT_EQ(Command(handler, 0, 71), ksInvalidState);
    // Position 2 does not exist, and that is reported as ksFail, not as the ksInvalidState of a
    // watchdog that is not armed.
    EXPECT_EQ(Command(handler, 2, 71), ksFail);
    HWTHandler without(nullptr);
    EXPECT_EQ(without.PingWatch(0), ksNotAvailable);
    EXPECT_EQ(without.StopWatch(0), ksNotAvailable);
}

TEST_F(HWTHandlerTest, StartCommandParameters) {
    HWTHandler handler(&library);
    const struct {
        const char* params;
        // 300 must be refused as a whole number: cut to one byte it would be 44, an acceptable
        // timeout. The value without its closing quote is refused too.
        int result;
    } cases[] = {{"timeout=\"300\"", ksInvalidParams}, {"timeout=\"\"", ksInvalidParams},
                 {"other=\"3\"", ksInvalidParams},     {nullptr, ksInvalidParams},
                 {"timeout=\"3", ksInvalidParams},     {"timeout=\"30\"", ksSuccess}};
    for (const auto& c : cases)
        EXPECT_EQ(Command(handler, 1, 69, c.params), c.result) << (c.params ? c.params : "(none)");
    EXPECT_EQ(Command(handler, 1, 99), ksFail);
}

TEST_F(HWTHandlerTest, QueryAnswersTheSerials) {
    HWTHandler handler(&library);
    char buffer[32];
    for (const char* rest : {"", ".", ".serial"}) {
        // The filling shows that the handler writes the terminator itself, and further down that a
        // refused query leaves the buffer alone.
        memset(buffer, 'z', sizeof(buffer));
        EXPECT_EQ(handler.QueryInformation(rest, buffer, sizeof(buffer)), ksSuccess) << rest;
        EXPECT_STREQ(buffer, "1201, 1305");
    }
    memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(handler.QueryInformation("serial", buffer, sizeof(buffer)), ksFail);
    EXPECT_EQ(buffer[0], 'z');
    // The answer has 10 characters and needs 11 bytes. With 10 the characters are written without
    // a terminator, so the buffer is compared by length and not as a C string.
    EXPECT_EQ(handler.QueryInformation("", buffer, 10), ksOverflow);
    EXPECT_EQ(std::string(buffer, 10), "1201, 1305");
    EXPECT_EQ(handler.QueryInformation("", buffer, 11), ksSuccess);
    HWTHandler without(nullptr);
    EXPECT_EQ(without.QueryInformation("", buffer, sizeof(buffer)), ksSuccess);
    EXPECT_STREQ(buffer, "");
}

TEST_F(HWTHandlerTest, DestructionStopsTheArmedWatchdogs) {
    std::vector<int> stopped;
    stops = &stopped;
    library.hwtStopWatch = &CountStop;
    {
        // The inner scope runs the destructor while the list can still be checked. Only position 1
        // was armed, so exactly one stop is expected.
        HWTHandler handler(&library);
        ASSERT_EQ(handler.StartWatch(1, 10), ksSuccess);
    }
    EXPECT_EQ(stopped, std::vector<int>{1});
    stops = nullptr;
}

class HWTHandlerCount : public KApiFixture {};

TEST_F(HWTHandlerCount, CountCommandRaisesEvent96) {
    // Static, because a handler without captures can't reach a local variable.
    static std::promise<VX9_EVENT> seen;
    // A promise of this run of the case: the program may run it again.
    seen = std::promise<VX9_EVENT>();
    Load({.pciDevices = {Board(4711)}});
    ASSERT_EQ(vx9Start(3, 4, 5), nullptr);
    vx9RegisterEventHandler([](int32_t, VX9_EVENT* e) -> int32_t {
        seen.set_value(*e);
        return 0;
    });
    EXPECT_EQ(Command(*WatchDogHandler, 0, 72), ksSuccess);
    // The promise keeps its value, so an event that came before this line is not lost.
    std::future<VX9_EVENT> event = seen.get_future();
    ASSERT_EQ(event.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const VX9_EVENT e = event.get();
    EXPECT_EQ(e.Code, 96);
    EXPECT_EQ(e.AddInfo, 2);
    EXPECT_EQ(e.ParamSize, 0);
    EXPECT_EQ(e.ObjectType, -1);
}
