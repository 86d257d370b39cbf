// The text queries, configuration queries and commands of the query server,
// answered from a scripted API server through the client library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/SnmpGetV1.h"
#include "Tools/InfoHub/tests/InfoHubFixture.h"
#include "tests/support/KForeignPeer.h"

namespace infohub::test {
namespace {

// Device 0 an Ethernet-attached module of two E1 groups, 8 FXS and 2 GSM
// channels; device 1 a board of four channels in every call state.
class InfoHubQueryTest : public InfoHubTest {
protected:
    void SetUp() override {
        // The base class sets the client library's retry and wait times, which have to be in place
        // before StartConnected connects.
        InfoHubTest::SetUp();
        // The group of a user of this host is the one admitted to commands.
        const auto member = rozozi::test::KForeignPeer::GroupMember();
        StartConnected({{22, 1234, 70, 2}, {16, 4321, 4, 1}},
                       member ? "  LocalPeerGroup: " + std::to_string(member->second) + "\n" : "");
        // Needs the API object that StartConnected creates. Filling the table after the connection
        // is fine, because the fake looks a record up when a request for it arrives, under the
        // same mutex as the writes.
        Script();
    }

    // Fills the fake's table with values that the tests below repeat in their expected answers, so
    // a change here has to be followed there. Each store replaces an earlier one under the same
    // code, device and object.
    void Script() {
        uint8_t isdnLink[kLinkConfigSize] = {};
        const int32_t isdnUser = ksigIsdnUser, clock = 2;
        // The link record is written as raw bytes: signaling at offset 0, receiving clock at 16
        // and name at 44. The array starts zeroed, which also ends the name. The queries read
        // these back as 10, 2 and "Trunk A".
        memcpy(isdnLink, &isdnUser, 4);
        memcpy(isdnLink + 16, &clock, 4);
        strcpy(reinterpret_cast<char*>(isdnLink + 44), "Trunk A");
        api->Config(0, 0, isdnLink);
        uint8_t casLink[kLinkConfigSize] = {};
        const int32_t cas = 7;
        memcpy(casLink, &cas, 4);
        // Link 1 of device 0 carries signaling 7, which BlockLink handles channel by channel,
        // while the ISDN link 0 gets a single command.
        api->Config(0, 1, casLink);
        uint8_t channel[kChannelConfigSize] = {};
        const int32_t fxs = ksigAnalogFxs;
        memcpy(channel, &fxs, 4);
        api->Config(0, kChannelObject + 5, channel);
        uint8_t apiConfig[kApiConfigSize] = {};
        strcpy(reinterpret_cast<char*>(apiConfig + 24), "3.4.5.33632");
        api->Config(0, kApiConfigObject, apiConfig);
        VX9_OBX_CONFIG obx{};
        strcpy(obx.Address, "192.0.2.7");
        // The order of the groups gives the channel numbers: 30 + 30 + 8 = 68 channels come before
        // the GSM group, so its two are 68 and 69. The two E1 groups are joined in the module
        // string as 60E1.
        obx.Groups[0] = {7, 30};
        obx.Groups[1] = {7, 30};
        obx.Groups[2] = {ksigAnalogFxs, 8};
        obx.Groups[3] = {ksigGsm, 2};
        api->Config(0, kObxObject + 0, obx);

        VX9_LINK_STATUS link{};
        link.E1 = 0xFFFE;  // a negative alarm word comes back signed
        memset(link.Channels, ' ', sizeof link.Channels);
        // The channel's state is answered as its character code, so 'I' reads as 73.
        link.Channels[5] = 'I';
        api->Status(0, 0, link);
        VX9_LINK_STATUS hi{};
        hi.E1 = 3;
        // The record for the HI field of link 0 is kept under object 1000, apart from the link's
        // own status under object 0.
        api->Status(0, 1000, hi);
        uint32_t counters[kLinkCounterCount];
        // Values that differ by place, 100 for the first and 114 for the last, so a shifted or
        // missing counter changes the joined answer.
        for (int i = 0; i < kLinkCounterCount; ++i)
            counters[i] = uint32_t(100 + i);
        api->Status(0, kLinkCountersObject + 1, counters);
        // One channel of device 1 per state: the idle total is 1, and the call total is 2 because
        // incoming and outgoing count but the failed one does not.
        const uint32_t calls[] = {kcsFree, kcsIncoming, kcsOutgoing, kcsFail};
        for (uint32_t c = 0; c < 4; ++c)
            api->Status(1, kChannelObject + c, VX9_CHANNEL_STATUS{calls[c], 7, 8, 9});
        // Device 0: channels 0 to 9 free but channel 3, the others in a call.
        for (uint32_t c = 0; c < 70; ++c)
            api->Status(0, kChannelObject + c, VX9_CHANNEL_STATUS{c < 10 ? kcsFree : kcsIncoming, 0, 0, 0});
        // Has to come after the loop, whose record for channel 3 it replaces. Device 0 then has 10
        // - 1 = 9 idle channels and 60 + 1 = 61 in a call.
        api->Status(0, kChannelObject + 3, VX9_CHANNEL_STATUS{2, 1, 0x1000, 5});
        api->Status(1, kDeviceObject + 1, int32_t(0));
        // The status query for device 0 turns this refusal into the plain answer 0 instead of a
        // "Query failed" text.
        api->Refuse(vx9comm::kacDeviceStatus, 0, kDeviceObject + 0, ksGeneralCommFail);
        VX9_GSM_CHANNEL_STATUS gsm{};
        // Above 127 on purpose: taken as a signed byte it would be answered as -56.
        gsm.SignalStrength = 200;
        gsm.ErrorRate = 3;
        gsm.RegistryStatus = -1;
        // Fills the field to its last byte, so the hub has to stop at 32 characters by the field's
        // size and not by a terminator.
        memcpy(gsm.OperatorName, "OperatorNameOfThirtyTwoCharacter", 32);  // no NUL
        gsm.Calls[3] = {1, 2, "5551234", 8};
        gsm.UnreadSms = 4;
        gsm.EnabledFeatures = 6;
        strcpy(gsm.Imei, "356938035643809");
        gsm.Sim = 1;
        api->Status(0, kGsmChannelObject + 68, gsm);

        // These keys are compared exactly, case included, so they also check the text the hub
        // sends on. The first one serves DialNumber as well as DestinationAddress, and the IMSI
        // key shows that the trailing instance number is dropped.
        api->Query("Channel.1.3.DestinationAddress", "5550100");
        api->Query("link.0.0.OperatingMode", "T1");
        api->Query("vx9.Config.Api.R2Country", "7");
        api->Query("ss7.Link.0.State", "In service");
        api->Query("vx9.Status.GSMChannel.0.68.IMSI", "724000000000001");
        // The key ends in a dot: a GSM query written without an instance number leaves the field
        // name empty when it is passed on.
        api->Query("vx9.Status.GSMChannel.0.68.", "empty field");
    }
};

struct Case {
    const char* request;
    const char* answer;
};

// Takes the way of asking as a parameter, so the same kind of table runs over TCP with Ask or
// straight into the parser with Parse. A failed case prints its request and the rest still run.
template <typename Ask>
void ExpectAnswers(Ask ask, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.request), c.answer) << c.request;
}

TEST_F(InfoHubQueryTest, BatchesAnswerEveryElementWithItsSeparators) {
    // Goes over TCP because the separators belong to the whole request, while Parse hands over one
    // element. An empty element answers nothing but keeps its separator, so ";;QUERY vx9.1" gives
    // ";;2". Whatever follows a line break is dropped, and a request that is blank or starts with
    // a line break is refused as a whole.
    ExpectAnswers([this](const std::string& r) { return Ask(r); },
                  {
                      {"QUERY vx9.DeviceCount;QUERY vx9.Connected", "2;1"},
                      {"QUERY vx9.DeviceCount|QUERY vx9.Connected", "2|1"},
                      {"   QUERY vx9.DeviceCount  ;", "2;"},
                      {";", ";"},
                      {";;QUERY vx9.1", ";;2"},
                      {"   ", "INVALID QUERY: Batch corrupted"},
                      {"\r\nQUERY vx9.DeviceCount", "INVALID QUERY: Batch corrupted"},
                      {"QUERY vx9.DeviceCount\r\nQUERY vx9.Connected", "2"},
                      {"HELLO", "Query failed (5)"},
                      {"query vx9.DeviceCount", "Query failed (5)"},
                      {"QUERY vx9.Nothing;QUERY vx9.DeviceCount", "Query failed (5);2"},
                      {"QUERY ss7.Link.0.State", "In service"},
                      {"QUERY watchdog.State", "Query failed (5)"},
                      {"CMD vx9.ResetLink.0.0", "Executed"},
                      {"CMD 1.ResetLink.0.0", "Command failed (1)"},
                      {"OID 1.3.6.1",
                       "OID Query Failed: Unsupported OID string (should start "
                       "with .1.3): '1.3.6.1'"},
                      {"OID .1.3.6.1.4.1.32473.2.1.2.1.0", "2"},
                  });
}

TEST_F(InfoHubQueryTest, StatusQueriesAnswerTheRecordsOfTheApi) {
    // Objects and fields can be given by name or by number: Status.6.1 is Connected of device 1,
    // and field 3 of a channel is the third value of its record, 0x1000 or 4096. Code 5 is the
    // fake's refusal for a record it does not hold, as for link 3, while an unknown field of a
    // known record gives 1. ChannelStats joins sixteen counters of index * 10 + channel, so
    // channel 4 runs from 4 to 154.
    ExpectAnswers(
        [this](const std::string& r) { return Parse(r); },
        {
            {"QUERY vx9.Status.Connected.0", "0"},
            {"QUERY vx9.Status.6.1", "0"},
            {"QUERY vx9.Status.Connected.4321", "0"},  // device 1 by its serial
            {"QUERY vx9.Status.Link.0.0.E1", "-2"},
            {"QUERY vx9.Status.Link.0.0.5.Channels", "73"},
            {"QUERY vx9.Status.Link.0.0.30.Channels", "Query failed (1)"},
            {"QUERY vx9.Status.Link.0.0.HI", "3"},
            {"QUERY vx9.Status.Link.0.0.Other", "Query failed (1)"},
            {"QUERY vx9.Status.Link.0.3.E1", "Query failed (5)"},
            {"QUERY vx9.Status.3.0.0.E1", "Query failed (1)"},
            {"QUERY vx9.Status.LinkErrorCounter.0.1",
             "100,101,102,103,104,105,106,107,108,109,110,111,112,113,114"},
            {"QUERY vx9.Status.LinkErrorCounter.0.2", "Query failed (5)"},
            {"QUERY vx9.Status.Channel.0.3.CallStatus", "2"},
            {"QUERY vx9.Status.Channel.0.3.3", "4096"},
            {"QUERY vx9.Status.Channel.0.3.EnabledFeatures", "5"},
            {"QUERY vx9.Status.Channel.1.3.TotalIdle", "1"},
            {"QUERY vx9.Status.Channel.1.0.TotalCall", "2"},
            {"QUERY vx9.Status.Channel.1.0.5", "1"},
            {"QUERY vx9.Status.Channel.1.9.TotalIdle", "Query failed (5)"},
            {"QUERY vx9.Status.Channel.1.3.DialNumber", "5550100"},
            {"QUERY vx9.Status.Channel.1.3.DestinationAddress", "5550100"},
            {"QUERY vx9.Status.Channel.1.2.CallDuration", ""},
            {"QUERY vx9.Status.Channel.1.2.Other", "Query failed (1)"},
            {"QUERY vx9.Status.GSMChannel.0.68.SignalStrength.0", "200"},
            {"QUERY vx9.Status.GSMChannel.0.68.RegistryStatus.0", "-1"},
            {"QUERY vx9.Status.GSMChannel.0.68.OperName.0", "OperatorNameOfThirtyTwoCharacter"},
            {"QUERY vx9.Status.GSMChannel.0.68.IMEI.0", "356938035643809"},
            {"QUERY vx9.Status.GSMChannel.0.68.8.0", "1"},
            {"QUERY vx9.Status.GSMChannel.0.68.CallStatus.0", "0,0,,0"},
            {"QUERY vx9.Status.GSMChannel.0.68.CallStatus.3", "1,2,5551234,8"},
            {"QUERY vx9.Status.GSMChannel.0.68.CallStatus.6", "Query failed (1)"},
            {"QUERY vx9.Status.GSMChannel.0.68.IMSI.0", "724000000000001"},
            {"QUERY vx9.Status.GSMChannel.0.68.SignalStrength", "empty field"},
            {"QUERY vx9.Status.GSMChannel.0.68.ICCID.0", "Query failed (1)"},
            {"QUERY vx9.Status.GSMChannel.0.69.SIM.0", "Query failed (5)"},
            {"QUERY vx9.ChannelStats.0.4", "4,14,24,34,44,54,64,74,84,94,104,114,124,134,144,154"},
        });
    // One refused counter fails the whole query; no partial list is answered.
    api->RefuseStats(4, 5);
    EXPECT_EQ(Parse("QUERY vx9.ChannelStats.0.4"), "Query failed (5)");
}

TEST_F(InfoHubQueryTest, ConfigurationQueriesAnswerSingleFields) {
    // The failure codes tell the cases apart: 1 for an unknown field, object or device in a Config
    // query, 5 for a link record the fake refuses, and 14 from the client library for the type of
    // a device that does not exist. OperatingMode of link 1 has no scripted text, and that refusal
    // is answered as an empty string.
    ExpectAnswers([this](const std::string& r) { return Parse(r); },
                  {
                      {"QUERY vx9.Config.Device.0.ChannelCount", "70"},
                      {"QUERY vx9.Config.1.0.2", "70"},
                      {"QUERY vx9.Config.Device.1.SerialNumber", "4321"},
                      {"QUERY vx9.Config.Device.0.Nothing", "Query failed (1)"},
                      {"QUERY vx9.Config.Device.7.ChannelCount", "Query failed (1)"},
                      {"QUERY vx9.Config.4.0.2", "Query failed (1)"},
                      {"QUERY vx9.Config.Link.0.0.Signaling", "10"},
                      {"QUERY vx9.Config.Link.0.0.Name", "Trunk A"},
                      {"QUERY vx9.Config.Link.0.0.ReceivingClock", "2"},
                      {"QUERY vx9.Config.Link.0.0.OperatingMode", "T1"},
                      {"QUERY vx9.Config.Link.0.1.OperatingMode", ""},
                      {"QUERY vx9.Config.LinkHI.0.0.Signaling", "Query failed (5)"},
                      {"QUERY vx9.Config.Channel.0.5.Signaling", "11"},
                      {"QUERY vx9.Config.Channel.0.5.Other", "Query failed (1)"},
                      {"QUERY vx9.Config.Api.StrVersion", "3.4.5.33632"},
                      {"QUERY vx9.Config.Api.R2Country", "7"},
                      {"QUERY vx9.Config.OBX.0.String", "60E1/8FXS/2GSM/"},
                      {"QUERY vx9.Config.OBX.0.GSMChannels", "68,69,"},
                      {"QUERY vx9.Config.OBX.0.IP", "192.0.2.7"},
                      {"QUERY vx9.Config.OBX.1.IP", "Query failed (1)"},
                      {"QUERY vx9.DeviceType.1", "16"},
                      {"QUERY vx9.DeviceType.9", "Query failed (14)"},
                  });
}

TEST_F(InfoHubQueryTest, ModuleStringEndsAtTheFirstEmptyGroupWhileGsmChannelsLookAtAll) {
    VX9_OBX_CONFIG obx{};
    // Nine FXO channels make two whole fours in the string, and the ninth is left out. It still
    // counts for the numbering, so the GSM channels of group 1 are 9 and 10. Group 2 is empty and
    // ends the string, but the GSM list goes on to group 3 and adds 11 and 12.
    obx.Groups[0] = {ksigAnalogFxo, 9};  // one whole group of four twice
    obx.Groups[1] = {ksigGsm, 2};
    obx.Groups[3] = {ksigGsm, 2};
    obx.Groups[4] = {7, 30};
    api->Config(1, kObxObject + 1, obx);
    EXPECT_EQ(Parse("QUERY vx9.Config.OBX.1.String"), "4FXO/4FXO/2GSM/");
    EXPECT_EQ(Parse("QUERY vx9.Config.OBX.1.2"), "9,10,11,12,");
}

TEST_F(InfoHubQueryTest, CommandsBecomeApiCommands) {
    // The fake records a command before its result matters, so the refused ResetModem still
    // appears in the list below.
    api->CommandResult(CM_RESET_MODEM, 7);
    EXPECT_EQ(Parse("CMD vx9.ClearLinkErrorCounter.0.1"), "Executed");
    EXPECT_EQ(Parse("CMD vx9.ResetModem.1.68"), "Command failed (7)");
    EXPECT_EQ(Parse("CMD vx9.ClearChannelStats.0.12"), "Executed");
    EXPECT_EQ(Parse("CMD vx9.Reboot.0.0"), "Command failed (1)");
    auto commands = api->Commands();
    // Three of the four: Reboot is no known command and fails with 1 without reaching the API
    // server.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].code, CM_CLEAR_LINK_ERROR_COUNTER);
    // The request named device 0, but the API command carries the device's serial number.
    EXPECT_EQ(commands[0].serial, 1234u);
    EXPECT_EQ(commands[0].object, 1u);
    EXPECT_EQ(commands[1].serial, 4321u);
    EXPECT_EQ(commands[2].code, CM_CLEAR_CHANNEL_STATS);
    EXPECT_EQ(commands[2].object, 12u);
}

TEST_F(InfoHubQueryTest, ALocalUserOutsideTheGroupReadsButItsCommandsAreRefused) {
    using rozozi::test::KForeignPeer;
    // Only root can start a process under another user's id.
    if (geteuid() != 0)
        GTEST_SKIP() << "peers of other users need the administrator";
    const std::string request =
        "CMD vx9.ResetLink.0.0;QUERY vx9.DeviceCount;CMD vx9.GSM.SelectSIM.0.68.1\n";
    KForeignPeer stranger(KForeignPeer::kNobody, KForeignPeer::kNobody, Hub()->GetPort(), request);
    const auto refused = stranger.Wait();
    ASSERT_TRUE(refused && refused->closedByServer);
    // The refusal holds for each command, not for the batch: the query between the two is answered
    // in its place.
    EXPECT_EQ(refused->received, "Command refused;2;Command refused");
    // Two commands were refused on this connection, yet the log has a single line about it.
    EXPECT_EQ(Occurrences(QueryLog(), "Refusing commands: the local peer belongs to user 65534"),
              1u);
    // The refusal is the hub's own; nothing was passed on to the API server.
    EXPECT_TRUE(api->Commands().empty());

    const auto member = KForeignPeer::GroupMember();
    if (!member)
        GTEST_SKIP() << "no user of the user database has a group of its own";
    // Same request, now from the user whose group SetUp wrote to LocalPeerGroup, so the difference
    // lies in the peer alone.
    KForeignPeer admitted(member->first, member->second, Hub()->GetPort(), request);
    const auto served = admitted.Wait();
    ASSERT_TRUE(served && served->closedByServer);
    EXPECT_EQ(served->received, "Executed;2;Executed");
    EXPECT_EQ(api->Commands().size(), 2u);
}

TEST_F(InfoHubQueryTest, BlockLinkLocksTheChannelsOfACasLinkAndDisablesAnIsdnOne) {
    // Each lock is refused with 3, which shows that BlockLink goes on through all the channels and
    // still reports the failure.
    api->CommandResult(CM_LOCK_INCOMING, 3);
    EXPECT_EQ(Parse("CMD vx9.BlockLink.0.1"), "Command failed (3)");
    auto commands = api->Commands();
    ASSERT_EQ(commands.size(), 30u);
    for (uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(commands[i].code, CM_LOCK_INCOMING);
        // Link 1 starts after the 30 channels of link 0, so its channels are 30 to 59.
        EXPECT_EQ(commands[i].object, 30 + i);
    }
    EXPECT_EQ(Parse("CMD vx9.BlockLink.0.0"), "Executed");
    commands = api->Commands();
    // Commands returns everything since the start: the 30 locks and one command for the whole ISDN
    // link, whose object is the link number and not a channel.
    ASSERT_EQ(commands.size(), 31u);
    EXPECT_EQ(commands.back().code, CM_ISDN_DISABLE_LINK);
    EXPECT_EQ(commands.back().object, 0u);
    // Neither a link number out of range nor link 2, which has no configuration record, leads to a
    // command, so the total stays at 31.
    EXPECT_EQ(Parse("CMD vx9.BlockLink.0.4"), "Command failed (1)");
    EXPECT_EQ(Parse("CMD vx9.BlockLink.0.2"), "Command failed (5)");
    EXPECT_EQ(api->Commands().size(), 31u);
}

TEST_F(InfoHubQueryTest, SelectSimSendsTheSimAsWrittenAndRefusesBadPaths) {
    // Blanks around the channel number are accepted, while the SIM is passed on as the text it was
    // written in, "0x1" and not 1.
    EXPECT_EQ(Parse("CMD vx9.GSM.SelectSIM.0. 68 .0x1"), "Executed");
    // In turn: a SIM that is not accepted, a missing SIM, one element too many, a channel that is
    // no number, a device number of 32 set bits, and an unknown GSM command. All fail with 5
    // before anything is sent.
    for (const char* bad : {"CMD vx9.GSM.SelectSIM.0.3.2", "CMD vx9.GSM.SelectSIM.0.3",
                            "CMD vx9.GSM.SelectSIM.0.3.1.1", "CMD vx9.GSM.SelectSIM.0.x.1",
                            "CMD vx9.GSM.SelectSIM.4294967295.3.1", "CMD vx9.GSM.Other.0.3.1"})
        EXPECT_EQ(Parse(bad), "Command failed (5)") << bad;
    const auto commands = api->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, CM_SIM_CARD_SELECT);
    EXPECT_EQ(commands[0].object, 68u);
    EXPECT_EQ(commands[0].text, "0x1");
    EXPECT_THAT(QueryLog(), testing::HasSubstr("SelectSIM: 0. 68 .0x1 success"));
    EXPECT_THAT(QueryLog(), testing::HasSubstr("SelectSIM: 0.3.2 invalid"));
}

// In SNMP mode links, channels and calls count from 1 and the instance arc
// is a path element of its own.
TEST_F(InfoHubQueryTest, LegacySubtreeGetsCountFromOne) {
    // An example: in 4.5.0.69.9.4.0 after the common prefix, 4.5 is the GSM channel status, 0 the
    // device, 69 channel 68, 9 the call status, 4 the call with index 3, and the last 0 the
    // instance. The device number is not shifted. The totals 9 and 61 are the idle and busy
    // channels of device 0 as Script leaves them.
    const Case cases[] = {
        {".1.3.6.1.4.1.32473.1.4.1.0.1.1.1.0", "-2"},
        {".1.3.6.1.4.1.32473.1.4.1.0.1.1.0", "Query failed (1)"},
        {".1.3.6.1.4.1.32473.1.4.2.0.6.0", "9"},
        {".1.3.6.1.4.1.32473.1.4.2.0.7.0", "61"},
        {".1.3.6.1.4.1.32473.1.4.2.0.5.0", "0"},
        {".1.3.6.1.4.1.32473.1.4.2.0.8.0", "Query failed (5)"},
        // The total's number also names the channel read: device 1 has 4.
        {".1.3.6.1.4.1.32473.1.4.2.1.6.0", "Query failed (5)"},
        {".1.3.6.1.4.1.32473.1.4.2.1.2.1.0", "1"},
        {".1.3.6.1.4.1.32473.1.4.2.0.4.1.0", "2"},
        {".1.3.6.1.4.1.32473.1.4.5.0.69.9.4.0", "1,2,5551234,8"},
        {".1.3.6.1.4.1.32473.1.4.4.0.2.0",
         "100,101,102,103,104,105,106,107,108,109,110,111,112,113,114"},
        {".1.3.6.1.4.1.32473.1.5.0.5.0", "4,14,24,34,44,54,64,74,84,94,104,114,124,134,144,154"},
        {".1.3.6.1.4.1.32473.1.3.2.0.1.1.0", "10"},
        {".1.3.6.1.4.1.32473.1.1.0", "2"},
    };
    for (const Case& c : cases) {
        snmp::SnmpGetV1 binding;
        binding.oid = itut::asn1::util::StringToOid(c.request);
        rozozi::kstring answer;
        // Takes the binding itself in place of a text and, with SnmpQuery as the kind, counts from
        // 1; Parse uses TextQuery, where links and channels count from 0.
        Hub()->TheParser(binding, SnmpQuery, answer);
        EXPECT_EQ(answer, c.answer) << c.request;
    }
}

// A MIB of two objects, for the "OID " kind and the device cache.
class TwoObjectMib : public Mib {
public:
    // Knows exactly two objects, a number and a text, so both ways of turning a value into answer
    // text are covered. For any other one it throws, and the hub puts the exception's text after
    // "OID Query Failed: ".
    void Get(snmp::SnmpGetV1& binding) override {
        const auto text = itut::asn1::util::OidToString(binding.oid);
        if (text == ".1.3.6.1.4.1.32473.2.1.2.1.0")
            binding.SetValue(uint32_t(vx9GetDeviceCount()), snmp::SnmpIdentifierClass::Gauge32);
        else if (text == ".1.3.6.1.4.1.32473.2.2.1.0")
            binding.SetValue("3.4.5");
        else
            throw KBaseException("no object %s", text.c_str());
    }
    void UpdateDeviceCache() override { ++updates; }
    std::atomic<int> updates{0};
};

TEST_F(InfoHubQueryTest, OidGetsAnswerTheValueTextOfTheMib) {
    auto mib = std::make_shared<TwoObjectMib>();
    // SetMib hands back the tree that was installed before. It is kept and put back at the end,
    // because the hub outlives this test.
    const auto tree = Hub()->SetMib(mib);
    EXPECT_EQ(Ask("OID .1.3.6.1.4.1.32473.2.1.2.1.0;OID .1.3.6.1.4.1.32473.2.2.1.0"), "2;3.4.5");
    EXPECT_EQ(Ask("OID .1.3.6.1.4.1.32473.2.9"),
              "OID Query Failed: no object .1.3.6.1.4.1.32473.2.9");

    // A configuration reload renews the cache; the client library forgets
    // its device data itself, and nothing goes to the API server.
    const size_t before = api->Received().size();
    VX9_EVENT reloaded{EV_CONFIG_RELOADED, 0, 0, 0, nullptr, 0, VX9_OBJ_API};
    InfoHub::vx9EventHandler(0, &reloaded);
    // Exactly one, so neither installing the tree nor the queries above asked for a renewal.
    EXPECT_EQ(mib->updates, 1);
    EXPECT_EQ(api->Received().size(), before);
    // Without a tree, an OID query has to answer with an error text rather than fail the
    // connection.
    Hub()->SetMib(nullptr);
    EXPECT_EQ(Ask("OID .1.3.6.1.4.1.32473.2.1.2.1.0"),
              "OID Query Failed: No MIB tree is installed in this query server");
    Hub()->SetMib(tree);
}

}  // namespace
}  // namespace infohub::test
