#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogManager.h"
#include "VX9/tests/KApiTestFixture.h"
#include "tests/support/KScriptedLogServer.h"

using namespace vx9test;

namespace {

// The events that reached the application's callback.
struct KEventCatcher {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VX9_EVENT> seen;

    bool WaitFor(int code, VX9_EVENT& found) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] {
            for (const VX9_EVENT& e : seen)
                if (e.Code == code) {
                    found = e;
                    return true;
                }
            return false;
        });
    }
};
KEventCatcher* catcher = nullptr;

int32_t Catch(int32_t, VX9_EVENT* event) {
    {
        std::lock_guard<std::mutex> hold(catcher->mutex);
        catcher->seen.push_back(*event);
    }
    catcher->changed.notify_all();
    return 0;
}

class KCommandEntry : public KApiFixture {
protected:
    static void SetUpTestSuite() { EnableApiTraces(); }

    int Send(int device, int code, int object = 0, void* params = nullptr) {
        VX9_COMMAND command{object, code, params};
        return vx9SendCommand(device, &command);
    }
    KTestDevice& First() { return Device(0); }
};

}  // namespace

TEST_F(KCommandEntry, NullCommandIsRefusedWithoutALogLine) {
    Start({Board(4711)});
    const std::string before = LogText("vx9") + LogText("vx9_intf");
    EXPECT_EQ(vx9SendCommand(0, nullptr), ksInvalidParams);
    EXPECT_EQ(LogText("vx9") + LogText("vx9_intf"), before);
}

TEST_F(KCommandEntry, RawEventSwitchAnswersInvalidStateWhenUnchanged) {
    Start({Board(4711)});
    const struct {
        int code, result;
        bool on;
    } steps[] = {{513, ksInvalidState, false},
                 {512, ksSuccess, true},
                 {512, ksInvalidState, true},
                 {513, ksSuccess, false},
                 {513, ksInvalidState, false}};
    for (const auto& step : steps) {
        EXPECT_EQ(Send(0, step.code), step.result) << step.code;
        EXPECT_EQ(Devices().GetRawEvents(), step.on) << step.code;
    }
    EXPECT_EQ(LogCount("vx9", "| Enabling raw events..."), 2u);
    EXPECT_EQ(LogCount("vx9", "| Disabling raw events..."), 3u);
}

TEST_F(KCommandEntry, PingIsAnsweredWithEvent4098CarryingTheObjectAndTheTick) {
    Start({Board(4711)});
    KEventCatcher events;
    catcher = &events;
    vx9RegisterEventHandler(&Catch);
    const unsigned before = KHostSystem::GetTick();
    EXPECT_EQ(Send(3, 4097, 5), ksSuccess);  // the device number plays no part
    const unsigned after = KHostSystem::GetTick();
    VX9_EVENT answer{};
    ASSERT_TRUE(events.WaitFor(4098, answer));
    EXPECT_EQ(answer.ObjectInfo, 5);
    EXPECT_GE(static_cast<unsigned>(answer.AddInfo), before);
    EXPECT_LE(static_cast<unsigned>(answer.AddInfo), after);
    EXPECT_EQ(answer.ObjectType, VX9_OBJ_API);
    EXPECT_EQ(answer.ParamSize, 0);
    EXPECT_TRUE(First().Sent().empty());
    vx9RegisterEventHandler(nullptr);
    catcher = nullptr;
}

TEST_F(KCommandEntry, OtherCodesGoToTheAddressedDeviceWithItsResult) {
    Start({Board(4711), Board(4712)});
    Device(1).onCommand = [](VX9_COMMAND* c) { return c->Object == 2 ? ksBusy : 0; };
    EXPECT_EQ(Send(1, 13, 2), ksBusy);
    EXPECT_EQ(Send(4712, 5, 1), ksSuccess);  // by serial
    EXPECT_EQ(Device(1).Sent(), (std::vector<std::pair<int, int>>{{2, 13}, {1, 5}}));
    EXPECT_TRUE(First().Sent().empty());
    EXPECT_TRUE(LogHas("vx9_intf", "-> CM_MAKE_CALL = ksBusy")) << LogText("vx9_intf");
    EXPECT_TRUE(LogHas("vx9_intf", "-> CM_DISCONNECT")) << LogText("vx9_intf");
}

TEST_F(KCommandEntry, ExceptionsOfTheDeviceBecomeResultCodes) {
    Start({Board(4711)});
    const struct {
        std::function<void()> raise;
        int result;
        const char* level;
        const char* line;
        bool commandLogged;
    } cases[] = {
        {[] { throw KChannelRefException("gone"); }, ksInvalidParams, "T|",
         "| Invalid channel [gone] in vx9SendCommand(dev: 0 obj: 1 cmd: 0D)", false},
        {[] { throw KNotImplementedException("no fax"); }, ksNotAvailable, "T|",
         "| Not implemented [no fax] in vx9SendCommand(dev: 0 obj: 1 cmd: 0D)", true},
        {[] { throw KSingleParamException("bad volume"); }, ksInvalidParams, "T|",
         "| Invalid params [bad volume] in vx9SendCommand(dev: 0 obj: 1 cmd: 0D)", true},
        {[] { throw KParserException("unterminated"); }, ksInvalidParams, "T|",
         "| Parse error [unterminated] in vx9SendCommand(dev: 0 obj: 1 cmd: 0D)", true},
        // A text that quotes refused parameters keeps their secrets hidden.
        {[] { throw KSingleParamException("bad text [user=bob password=hunter2]"); }, ksInvalidParams,
         "T|", "| Invalid params [bad text [user=bob password=***] in vx9SendCommand(dev: 0 obj: 1 cmd: 0D)",
         true},
        {[] { throw std::runtime_error("broken"); }, ksFail, "N|",
         "| Unexpected exception [broken] in vx9SendCommand(dev: 0 obj: 1 cmd: 0D)", false},
        {[] { throw 42; }, ksFail, "N|",
         "| UNKNOWN exception in vx9SendCommand(dev: 0 obj: 1 cmd: 0D)", false},
    };
    for (const auto& c : cases) {
        First().onCommand = [&c](VX9_COMMAND*) -> int {
            c.raise();
            return ksSuccess;
        };
        const size_t commandLines = rozozi::test::LogLines("vx9_intf").size();
        EXPECT_EQ(Send(0, 13, 1), c.result) << c.line;
        bool found = false;
        for (const std::string& line : rozozi::test::LogLines("vx9"))
            found |= line.starts_with(c.level) && line.ends_with(c.line);
        EXPECT_TRUE(found) << c.line << "\n" << LogText("vx9");
        EXPECT_EQ(rozozi::test::LogLines("vx9_intf").size(),
                  commandLines + (c.commandLogged ? 1 : 0))
            << c.line;
    }
}

TEST_F(KCommandEntry, UnknownDeviceIsInvalidParamsAndTheCommandIsLogged) {
    Start({Board(4711), Board(4712), Board(4713)});
    EXPECT_EQ(Send(7, 13, 1), ksInvalidParams);
    EXPECT_TRUE(LogHas(
        "vx9", "| Invalid params [Invalid device 7] in vx9SendCommand(dev: 7 obj: 1 cmd: 0D)"))
        << LogText("vx9");
    // Serial 4711 widened the device numbers to four digits.
    EXPECT_TRUE(LogHas("vx9_intf", "|D0007 C01| -> CM_MAKE_CALL = ksInvalidParams"))
        << LogText("vx9_intf");
}

TEST_F(KCommandEntry, ApiLevelCommandsRunInTheLibrary) {
    Load({.pciDevices = {Board(4711)}});
    HelperLibraries.watchdog = "/nonexistent/libhwt.so";
    ASSERT_EQ(vx9Start(3, 4, 5), nullptr);
    KTestVoIPHandler voip(journal);
    VoIPHandler = &voip;
    const struct {
        int code, result;
        const char* entry;
    } cases[] = {
        {3, ksSuccess, "voip register 9"},
        {39, ksInvalidState, "voip cancel 9"},
        {41, ksSuccess, "voip summary 9"},
        {46, ksTimeOut, "voip options 9"},
        {47, ksBusy, "voip register response 9"},
        {66, ksInvalidParams, nullptr},  // no timeout
        {68, ksNotAvailable, nullptr},   // neither watchdogs nor module bypass switches
        {73, ksSuccess, nullptr},
        {69, ksNotAvailable, nullptr},
        {72, ksNotAvailable, nullptr},
        {144, ksNotAvailable, nullptr},
        {146, ksNotAvailable, nullptr},
    };
    for (const auto& c : cases) {
        const size_t before = journal.Entries().size();
        EXPECT_EQ(Send(2, c.code, 9), c.result) << c.code;
        const auto entries = journal.Entries();
        if (c.entry) {
            ASSERT_EQ(entries.size(), before + 1) << c.code;
            EXPECT_EQ(entries.back(), c.entry);
        } else {
            EXPECT_EQ(entries.size(), before) << c.code;
        }
    }
    EXPECT_TRUE(First().Sent().empty());
    EXPECT_EQ(First().Queue().Pending(), 1u);  // the bypass status, for the application
    VoIPHandler = nullptr;
    EXPECT_EQ(Send(0, 3, 9), ksNotAvailable);
}

TEST_F(KCommandEntry, WatchdogCommandsReachTheWatchdogBridge) {
    Start({Board(4711)});
    ASSERT_NE(WatchDogHandler, nullptr);
    KEventCatcher events;
    catcher = &events;
    vx9RegisterEventHandler(&Catch);
    EXPECT_EQ(Send(0, 69, 0), ksInvalidParams);  // a start without its timeout
    EXPECT_EQ(Send(0, 72), ksSuccess);
    VX9_EVENT count{};
    ASSERT_TRUE(events.WaitFor(96, count));
    EXPECT_EQ(count.AddInfo, 2);  // the stand-in library's two watchdogs
    vx9RegisterEventHandler(nullptr);
    catcher = nullptr;
}

TEST_F(KCommandEntry, BypassCommandsAndReloadsReachTheDeviceManager) {
    Start({Board(4711)});
    KEventCatcher events;
    catcher = &events;
    vx9RegisterEventHandler(&Catch);
    char start[] = "timeout=\"10\"";
    char tooLong[] = "timeout=\"256\"";
    EXPECT_EQ(Send(0, 66, 0, start), ksSuccess);  // the stand-in library's watchdogs
    EXPECT_EQ(Send(0, 66, 0, tooLong), ksInvalidParams);
    EXPECT_EQ(Send(0, 67), ksSuccess);
    EXPECT_EQ(Send(0, 73), ksSuccess);
    VX9_EVENT status{};
    ASSERT_TRUE(events.WaitFor(89, status));
    EXPECT_EQ(status.AddInfo, 1);
    EXPECT_EQ(status.ObjectType, VX9_OBJ_API);
    const size_t summaries = LogCount("sysinfo", "System summary");
    config::KConfigReloader::_Instance()->InvokeReloadCallback();
    EXPECT_EQ(LogCount("sysinfo", "System summary"), summaries + 1);
    VX9_EVENT reloaded{};
    ASSERT_TRUE(events.WaitFor(246, reloaded));
    EXPECT_EQ(reloaded.AddInfo, 0);
    EXPECT_EQ(reloaded.ObjectType, VX9_OBJ_API);
    vx9RegisterEventHandler(nullptr);
    catcher = nullptr;
}

TEST_F(KCommandEntry, AfterStopEveryCommandFailsWithInvalidState) {
    Start({Board(4711)});
    vx9Stop();
    for (int code : {13, 512, 4097, 256, 3}) {
        EXPECT_EQ(Send(0, code, 1), ksFail) << code;
        EXPECT_TRUE(LogHas("vx9", rozozi::fstring("| Unexpected exception [Invalid API state] in "
                                                  "vx9SendCommand(dev: 0 obj: 1 cmd: %02X)",
                                                  code)))
            << code;
    }
}

TEST_F(KCommandEntry, ReloadsWithoutTheLogServerAnswerNotConnected) {
    Start({Board(4711)});
    EXPECT_EQ(Send(0, 256), ksNotConnected);
    EXPECT_EQ(Send(0, 258), ksNotConnected);
    EXPECT_TRUE(
        LogHas("vx9", "| Log configuration reload not requested: no log server connection"));
    EXPECT_TRUE(LogHas("vx9", "| Configuration reload not requested: no log server connection"));
    EXPECT_FALSE(LogHas("vx9", "Reloading configurations..."));
}

TEST_F(KCommandEntry, ReloadsAreRequestedFromTheLogServer) {
    rozozi::test::KScriptedLogServer server;
    KLogManager::ReloadRetryStepMs = 1;
    KLogManager::SetLogServerConnector(server.Connector());
    Start({Board(4711)});  // the start opens the reload link
    ASSERT_TRUE(server.WaitForSessions(1, std::chrono::seconds(5)));
    KLogManager::SetConfigReloadHandler([] {});
    EXPECT_EQ(Send(0, 256), ksSuccess);
    EXPECT_EQ(Send(0, 258), ksSuccess);
    ASSERT_TRUE(server.WaitUntilDelivered(std::chrono::seconds(5)));
    EXPECT_EQ(server.ServerLog(),
              (std::vector<std::string>{"Logger config reload requested",
                                        "Full configurarion reload requested"}));
    EXPECT_TRUE(LogHas("vx9", "| Reloading configurations..."));
    vx9Stop();
    KLogManager::SetConfigReloadHandler(nullptr);
    KLogManager::SetLogServerConnector(nullptr);
}

TEST_F(KCommandEntry, RawCommandsGoToTheBoardInterfaceOrTheModule) {
    KDeviceSpec module = Board(4712);
    module.mixer = false;
    module.module = true;
    KDeviceSpec software = Board(4713);
    software.mixer = false;
    Start({Board(4711), module, software});
    const std::vector<uint8_t> bytes(255, 0x5A);
    EXPECT_EQ(vx9SendRawCommand(0, 1, bytes.data(), 255), ksSuccess);
    EXPECT_EQ(vx9SendRawCommand(4712, 0, bytes.data(), 3), ksSuccess);
    EXPECT_EQ(First().RawWrites(), (std::vector<KRawWrite>{{1, bytes}}));
    EXPECT_EQ(Device(1).RawWrites(), (std::vector<KRawWrite>{{0, std::vector<uint8_t>(3, 0x5A)}}));

    EXPECT_EQ(vx9SendRawCommand(2, 1, bytes.data(), 3), ksFail);
    EXPECT_TRUE(LogHas("vx9",
                       "| Unexpected exception [Bad attempt of converting KDevice in "
                       "KRivizDevice (dev=4713)] in vx9SendRawCommand(dev: 2 intf: 1)"))
        << LogText("vx9");
    EXPECT_EQ(vx9SendRawCommand(9, 1, bytes.data(), 3), ksInvalidParams);
}

TEST_F(KCommandEntry, RawCommandsOfAnImpossibleSizeAreRefused) {
    Start({Board(4711)});
    const std::vector<uint8_t> bytes(300, 1);
    const struct {
        const void* data;
        int size;
        const char* reason;
    } refused[] = {{bytes.data(), 300, "Invalid raw command size 300"},
                   {bytes.data(), 256, "Invalid raw command size 256"},
                   {bytes.data(), -1, "Invalid raw command size -1"},
                   {nullptr, 3, "Null raw command"}};
    for (const auto& r : refused) {
        EXPECT_EQ(vx9SendRawCommand(0, 0, r.data, r.size), ksInvalidParams) << r.size;
        EXPECT_TRUE(
            LogHas("vx9", rozozi::fstring("| Invalid params [%s] in vx9SendRawCommand(dev: 0 "
                                          "intf: 0)",
                                          r.reason)))
            << r.reason;
    }
    EXPECT_TRUE(First().RawWrites().empty());
    vx9Stop();
    EXPECT_EQ(vx9SendRawCommand(0, 0, bytes.data(), 3), ksFail);
}
