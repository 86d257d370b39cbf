#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VX9/KProtocolDefs.h"
#include "VX9/tests/KApiTestFixture.h"

using namespace vx9test;

namespace {

class KDeviceInfo : public KApiFixture {
protected:
    static void SetUpTestSuite() { EnableApiTraces(); }
};

// An event of device 0 whose parameters are the text and its NUL.
struct KTextEvent {
    explicit KTextEvent(int code, const std::string& text) : bytes(text.begin(), text.end()) {
        bytes.push_back('\0');
        event = {code, 0, 0, 0, bytes.data(), static_cast<int32_t>(bytes.size()), VX9_OBJ_CHANNEL};
    }
    std::vector<char> bytes;
    VX9_EVENT event;
};

// The first API event code of a device type whose row declares the
// parameter type; -1 when there is none.
int EventCodeWithParams(int deviceType, KParamType type) {
    for (int code = 0; code < 256; ++code)
        if (const VX9_CMD_DEF* def = ProtocolDefsManager->GetEvtDefByRef(deviceType, code))
            if (def->ParamType == type)
                return code;
    return -1;
}

}  // namespace

TEST_F(KDeviceInfo, DeviceCountAndTypes) {
    Load({});
    EXPECT_EQ(vx9GetDeviceCount(), 0);
    EXPECT_EQ(vx9GetDeviceType(0), -1);  // before the start
    vx9_fini();
    KDeviceSpec fxo = Board(4712);
    fxo.type = 1;
    Start({Board(4711), fxo});
    EXPECT_EQ(vx9GetDeviceCount(), 2);
    EXPECT_EQ(vx9GetDeviceType(0), 0);
    EXPECT_EQ(vx9GetDeviceType(1), 1);
    EXPECT_EQ(vx9GetDeviceType(4712), 1);
    EXPECT_EQ(vx9GetDeviceType(2), -1);
    EXPECT_TRUE(LogHas("vx9", "| Invalid params [Invalid device 2] in vx9GetDeviceType(dev: 2)"));
    vx9Stop();
    EXPECT_EQ(vx9GetDeviceType(0), -1);
    EXPECT_TRUE(
        LogHas("vx9", "| Unexpected exception [Invalid API state] in vx9GetDeviceType(dev: 0)"));
}

TEST_F(KDeviceInfo, ChannelStatistics) {
    KDeviceSpec module = Board(4712, 90);
    module.type = 24;
    Start({Board(4711, 4), module});
    const struct {
        int device, object;
        unsigned statistic;
        int result;
        uint32_t value;
    } cases[] = {
        {0, 3, 15, ksSuccess, 315},     {0, 0, 0, ksSuccess, 0},
        {0, 3, 16, ksInvalidParams, 0}, {0, 4, 2, ksInvalidParams, 0},
        {1, 29, 1, ksSuccess, 2901},    {1, 30, 1, ksSuccess, 6001},  // type 24: behind a gap
        {1, 59, 1, ksSuccess, 8901},    {1, 60, 1, ksInvalidParams, 0},
        {5, 0, 0, ksInvalidParams, 0},
    };
    for (const auto& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(vx9GetChannelStats(c.device, c.object, c.statistic, &value), c.result)
            << c.device << "/" << c.object << "/" << c.statistic;
        EXPECT_EQ(value, c.value) << c.device << "/" << c.object << "/" << c.statistic;
    }
    EXPECT_TRUE(LogHas("vx9",
                       "| Invalid channel [Cannot allocate a disposed channel reference] "
                       "in vx9GetChannelStats(dev: 0 obj: 4 stat: 2)"));
    EXPECT_TRUE(LogHas("vx9",
                       "| Invalid params [Invalid statistic 16] in "
                       "vx9GetChannelStats(dev: 0 obj: 3 stat: 16)"));
    EXPECT_EQ(vx9GetChannelStats(0, 0, 0, nullptr), ksInvalidParams);
}

TEST(KStructSize, SizesByObjectId) {
    const struct {
        int status;
        unsigned object;
        int size;
    } cases[] = {
        {0, 0, 2092},         {1, 7, 32},           {1, 8, 0},           {0, 999, 2092},
        {1, 1007, 32},        {1, 1008, 0},         {0, 9999, 2092},     {0, 10000, 0},
        {1, 10100, 60},       {1, 10101, 0},        {0, 20000, 96},      {0, 20004, 104},
        {0, 20005, 0},        {0, 30000, 104},      {1, 30000, 0},       {0, 40255, 4},
        {1, 40000, 40},       {0, 40256, 0},        {0, 100000, 12},     {1, 109999, 16},
        {1, 200000, 272},     {0, 200000, 0},       {0, 1000000000, 28}, {1, 1099999999, 4},
        {0, 1100000000, 32},  {1, 1100000000, 4},   {1, 1100000001, 0},  {0, 1199999999, 32},
        {0, 1200000000, 176}, {0, 1299999999, 176}, {0, 1300000000, 0},  {7, 40000, 40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx9GetStructSize(c.status, c.object), c.size) << c.status << "/" << c.object;
}

TEST_F(KDeviceInfo, GlobalParameters) {
    Load({});
    const struct {
        int index, value, result;
    } cases[] = {{9, 1, ksInvalidParams}, {-1, 1, ksInvalidParams}, {0, 1, ksNotAvailable},
                 {1, 11, ksSuccess},      {3, 33, ksSuccess},       {8, 88, ksSuccess}};
    for (const auto& c : cases)
        EXPECT_EQ(vx9SetGlobalParam(c.index, c.value), c.result) << c.index;
    EXPECT_EQ(GlobalParameters[0], 0);
    EXPECT_EQ(GlobalParameters[1], 11);
    EXPECT_EQ(GlobalParameters[3], 33);
    EXPECT_EQ(GlobalParameters[8], 88);
    EXPECT_TRUE(LogHas("vx9", "| Global Parameter 1 only supported by VX9-Client"));
    EXPECT_FALSE(LogHas("vx9", "Global Parameter 3"));

    EXPECT_EQ(vx9SetGlobalParam(4, 1), ksSuccess);
    EXPECT_TRUE(journal.Has("gateway IgnoreNotifyInSipTransfer.1"));
    EXPECT_FALSE(LogHas("vx9", "Could not send ignore notify in sip transfer"));
    neighbours->TestQueries().gatewayResult = 1;
    EXPECT_EQ(vx9SetGlobalParam(4, 0), ksSuccess);
    EXPECT_EQ(GlobalParameters[4], 0);
    EXPECT_TRUE(journal.Has("gateway IgnoreNotifyInSipTransfer.0"));
    EXPECT_TRUE(LogHas("vx9", "| Could not send ignore notify in sip transfer"));
}

TEST_F(KDeviceInfo, DefinitionLookups) {
    Load({});
    EXPECT_EQ(vx9GetCmdDef(0, 0, 13), nullptr);  // no tables before the start
    vx9_fini();
    Start({Board(4711)});
    EXPECT_EQ(vx9GetCmdDef(0, 0, 13), ProtocolDefsManager->GetDef(0, kctCommand, 13));
    EXPECT_STREQ(vx9GetCmdDescr(0, 13)->Name, vx9GetCmdDef(0, 0, 13)->Name);
    EXPECT_EQ(vx9GetCmdDef(0, 7, 131), ProtocolDefsManager->GetDef(0, kctEvent, 131));
    EXPECT_EQ(vx9GetEvtDescr(0, 131), vx9GetCmdDef(0, 1, 131));
    for (auto [type, code] : {std::pair{25, 13}, {-1, 13}, {0, 256}, {0, -1}}) {
        EXPECT_EQ(vx9GetCmdDef(type, 0, code), nullptr) << type << "/" << code;
        EXPECT_EQ(vx9GetEvtDescr(type, code), nullptr) << type << "/" << code;
    }
}

TEST_F(KDeviceInfo, EventParameters) {
    Start({Board(4711)});
    const int textCode = EventCodeWithParams(0, kptText);
    const int binaryCode = EventCodeWithParams(0, kptBinary);
    ASSERT_GE(textCode, 0);
    ASSERT_GE(binaryCode, 0);

    KTextEvent e(textCode, "number=\"5511\" name='Ann Lee' cause=16");
    char buffer[16];
    EXPECT_EQ(vx9GetEventParam(&e.event, "name", buffer, sizeof buffer), ksSuccess);
    EXPECT_STREQ(buffer, "Ann Lee");
    EXPECT_EQ(vx9GetEventParam(&e.event, "missing", buffer, sizeof buffer), ksInvalidParams);
    // A value that does not fit is cut and still terminated.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(vx9GetEventParam(&e.event, "number", buffer, 4), ksOverflow);
    EXPECT_STREQ(buffer, "551");
    EXPECT_EQ(vx9GetEventParam(&e.event, "number", buffer, 5), ksSuccess);
    EXPECT_STREQ(buffer, "5511");
    EXPECT_EQ(vx9GetEventParam(&e.event, "number", buffer, 0), ksInvalidParams);

    KTextEvent binary(binaryCode, "number=\"5511\"");
    EXPECT_EQ(vx9GetEventParam(&binary.event, "number", buffer, sizeof buffer), ksInvalidState);
    KTextEvent malformed(textCode, "number=\"5511");
    EXPECT_EQ(vx9GetEventParam(&malformed.event, "number", buffer, sizeof buffer), ksInvalidParams);
    KTextEvent empty(textCode, "");
    empty.event.ParamSize = 0;
    EXPECT_EQ(vx9GetEventParam(&empty.event, "number", buffer, sizeof buffer), ksFail);
    // API events belong to no device type: their text is read as it is.
    KTextEvent api(4098, "reason=\"x\"");
    api.event.DeviceId = 99999;
    EXPECT_EQ(GetEventParam(&api.event, "reason", buffer, sizeof buffer), ksSuccess);
    EXPECT_STREQ(buffer, "x");

    vx9Stop();
    EXPECT_EQ(vx9GetEventParam(&e.event, "name", buffer, sizeof buffer), ksInvalidParams);
    EXPECT_TRUE(LogHas("vx9", rozozi::fstring("| Unexpected exception [Invalid API state] in "
                                              "vx9GetEventParam(evt: 0x%02x)",
                                              textCode)));
}
