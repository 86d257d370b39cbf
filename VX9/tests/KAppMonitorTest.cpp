#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/KAppCmdMonitor.h"
#include "VX9/KAppEvtMonitor.h"

using rozozi::test::KTestEnvironment;

namespace {

// Every Trace line of the interface log, with the audio and modem events on.
class KAppMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        KTestEnvironment::Get().WriteKlogCfg(
            "[KLogger]\nFullLog=false\n[IntfVX9]\nValue=true\nAudioEvent=true\nModemEvent=false\n");
        // Another logger of this program may have read the filter already.
        if (KLogManager* manager = KLogManager::GetMe(false))
            if (KLogFilter* filter = manager->GetFilter()) filter->LoadConfig();
    }
    // The text of the last line, after the header and module label.
    static std::string LastLine() {
        auto lines = rozozi::test::LogLines("vx9_intf");
        if (lines.empty()) return "";
        std::string line = lines.back();
        size_t bar = line.find('|', 2);  // header: "T|dd/mm/yyyy hh:mm:ss.mmm"
        return bar == std::string::npos ? line : line.substr(bar);
    }
    static size_t LineCount() { return rozozi::test::LogLines("vx9_intf").size(); }

    KAppCmdMonitor commands;
    KAppEvtMonitor events;
};

VX9_EVENT Event(int code, int addInfo, int objectType, void* params = nullptr, int size = 0) {
    VX9_EVENT e{};
    e.Code = code;
    e.AddInfo = addInfo;
    e.DeviceId = 1;
    e.ObjectInfo = 0;
    e.Params = params;
    e.ParamSize = size;
    e.ObjectType = objectType;
    return e;
}

}  // namespace

TEST(KAppMonitorNames, NamesAndFallbacks) {
    EXPECT_EQ(KAppCmdMonitor::CommandName(0), "COMMAND 0x00");
    EXPECT_EQ(KAppCmdMonitor::CommandName(4097), "COMMAND 0x1001");
    EXPECT_EQ(KAppCmdMonitor::CommandName(13), "CM_MAKE_CALL");
    EXPECT_EQ(KAppCmdMonitor::CommandName(258), "-- CONFIGURATION RELOAD CMD -- ");
    EXPECT_EQ(KAppEvtMonitor::EventName(4098), "EVENT 0x1002");
    EXPECT_EQ(KAppEvtMonitor::EventName(514), "EV_HDLC_DATA_RECV");
    EXPECT_EQ(KAppCmdMonitor::Commands().size(), 155u);
    EXPECT_EQ(KAppEvtMonitor::Events().size(), 111u);
}

TEST_F(KAppMonitorTest, CommandLines) {
    char makeCall[] = "dest_addr=1234 password='secret'";
    VX9_COMMAND c{3, 13, makeCall};
    commands.LogCommand(1, &c, 0);
    EXPECT_EQ(LastLine(), "|D1 C03| -> CM_MAKE_CALL(dest_addr=1234 password='***')");

    commands.LogCommand(1, &c, 5);
    EXPECT_EQ(LastLine(), "|D1 C03| -> CM_MAKE_CALL(dest_addr=1234 password='***') = ksInvalidParams");
    commands.LogCommand(1, &c, 15);
    EXPECT_NE(LastLine().find(" = InvalidReturnCode(15)"), std::string::npos);
    commands.LogCommand(1, &c, -1);
    EXPECT_NE(LastLine().find(" = InvalidReturnCode(-1)"), std::string::npos);

    char five[] = "5";
    VX9_COMMAND dtmf{0, 209, five};
    commands.LogCommand(2, &dtmf, 0);
    EXPECT_EQ(LastLine(), "|D2 C00| -> CM_SEND_DTMF(5)");

    VX9_COMMAND forward{1, 10, nullptr};
    commands.LogCommand(2, &forward, 0);
    EXPECT_EQ(LastLine(), "|D2 C01| -> CM_SET_FORWARD_CHANNEL" "null");

    size_t before = LineCount();
    VX9_COMMAND ping{0, 4097, nullptr}, stream{0, 121, nullptr};
    commands.LogCommand(1, &ping, 0);
    commands.LogCommand(1, &stream, 0);
    EXPECT_EQ(LineCount(), before);
}

TEST_F(KAppMonitorTest, CountsFromParametersAreClampedToTheirBlock) {
    unsigned char sip[252] = {};
    int32_t claimed = 100000;  // far beyond the 248 bytes the block holds
    memcpy(sip, &claimed, 4);
    sip[4] = 0xAB;
    VX9_COMMAND c{0, 23, sip};
    commands.LogCommand(1, &c, 0);
    std::string line = LastLine();
    EXPECT_EQ(line.rfind("|D1 C00| -> CM_SEND_SIP_DATA(100000, AB 00", 0), 0u) << line;
    size_t bytes = std::count(line.begin(), line.end(), ' ') - 3;
    EXPECT_EQ(bytes, 248u);

    unsigned char sub[64] = {};
    int32_t called[3] = {1, 1, 200};  // length beyond the 20 data bytes
    memcpy(sub, called, sizeof called);
    sub[12] = 0x42;
    VX9_COMMAND s{0, 30, sub};
    commands.LogCommand(1, &s, 0);
    line = LastLine();
    EXPECT_NE(line.find("Called[Type:1, Odd:T, Length:200, Data: 42 00 "), std::string::npos) << line;
    EXPECT_EQ(line.find("Calling"), std::string::npos);
}

// Binary blocks are read within their row's parameter size: each block here
// is full (no NUL inside) and sits on the heap, where reading one byte past
// it is a sanitizer report.
TEST_F(KAppMonitorTest, BinaryBlocksAreReadWithinTheirSize) {
    struct Case {
        unsigned int code;
        size_t size;
        std::string name;
    } cases[] = {
        {15, 40, "CM_USER_INFORMATION"},
        {43, 264, "CM_USER_INFORMATION_EX"},
        {147, 1, "CM_SETUP_H100"},
    };
    for (const auto& c : cases) {
        std::vector<char> block(c.size, 'x');
        VX9_COMMAND command{0, static_cast<int32_t>(c.code), block.data()};
        commands.LogCommand(1, &command, 0);
        EXPECT_EQ(LastLine(), "|D1 C00| -> " + c.name + "(" + std::string(c.size, 'x') + ")") << c.code;
    }
    // A credential inside a binary block is hidden like one in a text.
    std::string info = "password=hunter2";
    info.resize(40, '\0');
    std::vector<char> block(info.begin(), info.end());
    VX9_COMMAND command{0, 15, block.data()};
    commands.LogCommand(1, &command, 0);
    EXPECT_EQ(LastLine(), "|D1 C00| -> CM_USER_INFORMATION(password=***)");
}

TEST_F(KAppMonitorTest, EventLines) {
    struct Case {
        VX9_EVENT e;
        std::string want;
    } cases[] = {
        {Event(10, 5, VX9_OBJ_CHANNEL), "|D1 C07| <- EV_SEIZE_FAIL(Unknown Value: 0x5 - 5)"},
        {Event(10, 0, VX9_OBJ_CHANNEL), "|D1 C07| <- EV_SEIZE_FAIL(0)"},
        {Event(51, 20000, VX9_OBJ_DEVICE), "|D1| <- EV_HARDWARE_FAIL - Firmware failure. addinfo: 0x4E20 obj: 7"},
        {Event(51, 7, VX9_OBJ_LINK), "|D1 L7| <- EV_HARDWARE_FAIL - AddInfo: (0x7) - obj: 7"},
        {Event(89, 1, VX9_OBJ_API), "| <- EV_SEVRANO_STATUS(available)"},
        {Event(245, 0, VX9_OBJ_DEVICE), "|D1| <- EV_DEVICE_STATUS_CHANGED(down)"},
        {Event(92, 3, VX9_OBJ_CHANNEL), "|D1 C07| <- EV_TONE_BEGIN(3-ktoneFax)[]"},
        {Event(48, 9, VX9_OBJ_CHANNEL), "|D1 C07| <- EV_CHANNEL_FAIL(0x09)"},
    };
    for (auto& c : cases) {
        events.LogEvent(7, &c.e);
        EXPECT_EQ(LastLine(), c.want);
    }
    char text[] = "from=1234";
    VX9_EVENT call = Event(14, 2, VX9_OBJ_CHANNEL, text, sizeof text);
    events.LogEvent(3, &call);
    EXPECT_EQ(LastLine(), "|D1 C03| <- EV_NEW_CALL(2, [from=1234])");

    // A parameter text without its NUL is read only as far as its size.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    VX9_EVENT info = Event(106, 0, VX9_OBJ_CHANNEL, unterminated, 4);
    events.LogEvent(3, &info);
    EXPECT_EQ(LastLine(), "|D1 C03| <- EV_SIP_INFO(abcd)");
}

// The context's numbers as "%0*d" pads them: zeros up to the configured
// width, the sign counted in it, longer numbers whole.
TEST_F(KAppMonitorTest, EventContextIsPaddedToTheConfiguredWidths) {
    struct Case {
        int deviceWidth, channelWidth, device, object, objectType;
        std::string want;
    } cases[] = {
        {5, 3, 42, 7, VX9_OBJ_CHANNEL, "|D00042 C007| <- EV_NO_ANSWER"},
        {0, 0, 0, 0, VX9_OBJ_CHANNEL, "|D0 C0| <- EV_NO_ANSWER"},
        {2, 3, 7, -5, VX9_OBJ_CHANNEL, "|D07 C-05| <- EV_NO_ANSWER"},
        {1, 3, 123456, 123456, VX9_OBJ_CHANNEL, "|D123456 C123456| <- EV_NO_ANSWER"},
        {2, 2, 5, -2147483647 - 1, VX9_OBJ_CHANNEL, "|D05 C-2147483648| <- EV_NO_ANSWER"},
        {4, 9, 12, 3, VX9_OBJ_DEVICE, "|D0012| <- EV_NO_ANSWER"},
        {3, 9, 9, 4, VX9_OBJ_LINK, "|D009 L4| <- EV_NO_ANSWER"},
    };
    const int deviceWidth = KLogger::LOG_DEVICE_WIDTH;
    const int channelWidth = KLogger::LOG_CHANNEL_WIDTH;
    for (const Case& c : cases) {
        KLogger::LOG_DEVICE_WIDTH = c.deviceWidth;
        KLogger::LOG_CHANNEL_WIDTH = c.channelWidth;
        VX9_EVENT e = Event(7, 0, c.objectType);
        e.DeviceId = c.device;
        events.LogEvent(c.object, &e);
        EXPECT_EQ(LastLine(), c.want);
    }
    KLogger::LOG_DEVICE_WIDTH = deviceWidth;
    KLogger::LOG_CHANNEL_WIDTH = channelWidth;
}

TEST_F(KAppMonitorTest, FilteredAndRefusedEvents) {
    VX9_EVENT e = Event(3, 0, VX9_OBJ_CHANNEL);
    e.DeviceId = -1;
    events.LogEvent(0, &e);
    EXPECT_EQ(LastLine(), "| Event 0x03 AddInfo 00: DEVICE < 0");

    size_t before = LineCount();
    VX9_EVENT modem = Event(66, 0, VX9_OBJ_CHANNEL), pong = Event(4098, 0, VX9_OBJ_API);
    events.LogEvent(1, &modem);  // ModemEvent is off
    events.LogEvent(1, &pong);
    EXPECT_EQ(LineCount(), before);
}
