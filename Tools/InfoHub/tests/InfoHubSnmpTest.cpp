// The SNMP agent of the query server: GET and GETNEXT from the MIB tree over
// real UDP, its refusals, and net-snmp's tools against it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <optional>
#include <set>
#include <sstream>

#include "ChildProcess.h"
#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/SnmpPacketV1.h"
#include "Tools/InfoHub/SnmpServer.h"
#include "Tools/InfoHub/SnmpTree.h"
#include "Tools/InfoHub/tests/InfoHubFixture.h"

namespace infohub::test {
namespace {

using itut::asn1::util::OidToString;
using itut::asn1::util::StringToOid;
using itut::asn1::util::ToString;
using snmp::SnmpErrorStatus;
using snmp::SnmpPacketV1;
using snmp::SnmpRequestType;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPrivate = ".1.3.6.1.4.1.32473";
const char kCommunity[] = "s3cret";

uint16_t SnmpPort() {
    return uint16_t(config::KConfig<config::NetworkConfig>::instance(false)->Get()->VX9SnmpPort);
}

class InfoHubSnmpTest : public InfoHubTest {
protected:
    void SetUp() override {
        InfoHubTest::SetUp();
        api = std::make_unique<KHubApi>(Devices());
        ConfigureNetwork(api->Up(), 5000, std::string("  VX9SnmpCommunity: ") + kCommunity + "\n");
        uint8_t record[kApiConfigSize] = {};
        const uint32_t version[] = {3, 4, 5, 33632};
        memcpy(record, version, sizeof version);
        strcpy(reinterpret_cast<char*>(record + 24), "3.4.5.33632");
        api->Config(0, kApiConfigObject, record);
        api->Query("vx9.Config.Api.R2Country", "07");
        // The module 4711: two E1 groups, 8 FXS, 4 FXO and 2 GSM channels.
        api->Config(4711, kDeviceObject + 4711, VX9_DEVICE_CONFIG{0, 4711, 0, 2, 74, 68, 0});
        api->Config(120, kDeviceObject + 120, VX9_DEVICE_CONFIG{0, 120, 0, 1, 4, 4, 0});
        VX9_OBX_CONFIG obx{};
        strcpy(obx.Address, "192.0.2.7");
        obx.Groups[0] = {7, 30};
        obx.Groups[1] = {7, 30};
        obx.Groups[2] = {ksigAnalogFxs, 8};
        obx.Groups[3] = {ksigAnalogFxo, 4};
        obx.Groups[4] = {ksigGsm, 2};
        api->Config(4711, kObxObject + 4711, obx);
        for (uint32_t c = 0; c < 74; ++c)
            api->Status(4711, kChannelObject + c,
                        VX9_CHANNEL_STATUS{c == 60 || c == 61 ? kcsFree : kcsOutgoing, 0, 0, 0});
        const uint32_t calls[] = {kcsFree, kcsIncoming, kcsOutgoing, kcsFail};
        for (uint32_t c = 0; c < 4; ++c)
            api->Status(120, kChannelObject + c, VX9_CHANNEL_STATUS{calls[c], 0, 0, 0});
        ScriptLinks();
        ScriptChannels();
        RunUntilUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Await([] { return snmp::KSnmpServer::Instance()->IsRunning(); }));
        sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    virtual std::vector<KFakeDevice> Devices() const {
        return {{22, 4711, 74, 2}, {16, 120, 4, 1}};
    }
    void TearDown() override {
        close(sock);
        InfoHubTest::TearDown();
        EXPECT_TRUE(Await([] { return snmp::KSnmpServer::Instance()->IsStopped(); }));
    }

    // 4711: two E1 links of 30 channels, link 1 in alarm; 120: one link of
    // its 4 channels, a T1 with an alarm bit above the first octet.
    void ScriptLinks() {
        const struct {
            uint32_t serial, link;
            int32_t signaling, channels, clock;
            const char* name;
            uint16_t alarm;
            const char* mode;
        } links[] = {{4711, 0, ksigIsdnUser, 30, 1, "Trunk A", 0, "E1"},
                     {4711, 1, 7, 30, 2, "Trunk B", 0x0003, "E1"},
                     {120, 0, ksigIsdnNetwork, 4, 0, "Local", 0x0100, "T1"}};
        for (const auto& l : links) {
            uint8_t record[kLinkConfigSize] = {};
            memcpy(record, &l.signaling, 4);
            memcpy(record + 12, &l.channels, 4);
            memcpy(record + 16, &l.clock, 4);
            strcpy(reinterpret_cast<char*>(record + 44), l.name);
            api->Config(l.serial, l.link, record);
            VX9_LINK_STATUS status{};
            status.E1 = l.alarm;
            api->Status(l.serial, l.link, status);
            uint32_t counters[kLinkCounterCount];
            for (int i = 0; i < kLinkCounterCount; ++i)
                counters[i] = l.serial + l.link * 100 + uint32_t(i);
            api->Status(l.serial, kLinkCountersObject + l.link, counters);
            api->Query("link." + std::to_string(l.serial) + "." + std::to_string(l.link) +
                           ".OperatingMode",
                       l.mode);
        }
    }

    // The signalling of every channel: 4711 by its groups, 120 ISDN; the GSM
    // channels' radio state; every other query answers "0x1F".
    void ScriptChannels() {
        for (uint32_t c = 0; c < 74; ++c) {
            const int32_t signaling = c < 60   ? 7
                                      : c < 68 ? ksigAnalogFxs
                                      : c < 72 ? ksigAnalogFxo
                                               : ksigGsm;
            api->Config(4711, kChannelObject + c, std::array<int32_t, 3>{signaling, 0, 0});
        }
        for (uint32_t c = 0; c < 4; ++c)
            api->Config(120, kChannelObject + c, std::array<int32_t, 3>{ksigIsdnUser, 0, 0});
        api->Status(4711, kChannelObject + 5, VX9_CHANNEL_STATUS{kcsOutgoing, 2, 0x03, 0x001});
        VX9_GSM_CHANNEL_STATUS gsm{};
        gsm.SignalStrength = 21;
        gsm.RegistryStatus = 1;
        strcpy(gsm.OperatorName, "Vivo");
        strcpy(gsm.Imei, "356938035643809");
        gsm.EnabledFeatures = 1;
        gsm.Sim = 1;
        gsm.Calls[2] = {1, 0, "5551234", 4};
        for (uint32_t c = 72; c < 74; ++c)
            api->Status(4711, kGsmChannelObject + c, gsm);
        api->Query("Channel.4711.5.DestinationAddress", "4321");
        api->Query("Channel.4711.5.CallDuration", "010");
        api->Query("Channel.4711.5.CadenceStatus", "x");
        api->Query("vx9.Status.GSMChannel.4711.72.CallWaiting", "");
        api->AnswerAnyQuery("0x1F");
    }

    void Send(const std::vector<uint8_t>& datagram) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(SnmpPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }
    std::vector<uint8_t> Request(SnmpRequestType type, const std::vector<std::string>& oids,
                                 const std::string& community = kCommunity, int32_t id = 77) {
        SnmpPacketV1 request(0, community, id, type, SnmpErrorStatus::NoError, 0);
        snmp::VarBindList bindings;
        for (const std::string& oid : oids)
            bindings.push_back(
                {snmp::Asn1Parser.EncodeOid(StringToOid(oid)), snmp::Asn1Parser.EncodeNull()});
        request.SetVarBindList(bindings);
        std::vector<uint8_t> datagram(1500);
        datagram.resize(request.Encode(datagram.data(), uint32_t(datagram.size())));
        return datagram;
    }
    // The answer, or none within the limit.
    std::optional<SnmpPacketV1> Answer(int limitMs = 5000) {
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, limitMs) != 1)
            return std::nullopt;
        uint8_t datagram[1500];
        const ssize_t n = recv(sock, datagram, sizeof datagram, 0);
        if (n <= 0)
            return std::nullopt;
        return SnmpPacketV1(datagram, uint32_t(n));
    }
    std::optional<SnmpPacketV1> Ask(SnmpRequestType type, const std::vector<std::string>& oids,
                                    const std::string& community = kCommunity) {
        Send(Request(type, oids, community));
        return Answer();
    }
    // The name and value texts of an answer's bindings.
    static std::vector<std::string> Bindings(const SnmpPacketV1& answer) {
        std::vector<std::string> texts;
        for (const auto& binding : answer.GetVarBindList()) {
            snmp::SnmpGetV1 get(binding);
            texts.push_back(OidToString(get.oid) + "=" + std::string(ToString(get.value)));
        }
        return texts;
    }

    int sock = -1;
};

TEST_F(InfoHubSnmpTest, GetAnswersTheScalarsWithTheirTypes) {
    auto answer = Ask(SnmpRequestType::GetRequest,
                      {kPrivate + ".2.1.1.1.0", kPrivate + ".2.1.1.4.0", kPrivate + ".2.1.1.5.0",
                       kPrivate + ".2.1.2.1.0", kPrivate + ".2.1.4.1.0"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->requestType, SnmpRequestType::GetResponse);
    EXPECT_EQ(answer->requestId, 77);
    EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError);
    EXPECT_EQ(answer->errorIndex, 0u);
    EXPECT_EQ(Bindings(*answer),
              (std::vector<std::string>{kPrivate + ".2.1.1.1.0=3", kPrivate + ".2.1.1.4.0=33632",
                                        kPrivate + ".2.1.1.5.0=3.4.5.33632",
                                        kPrivate + ".2.1.2.1.0=2", kPrivate + ".2.1.4.1.0=7"}));
    const auto list = answer->GetVarBindList();
    EXPECT_TRUE(list[0][1].Is(2, itut::asn1::IdentifierTag::Application));  // Gauge32
    EXPECT_TRUE(list[4][1].Is(2, itut::asn1::IdentifierTag::Universal));    // INTEGER

    // The legacy subtree through the text dispatcher, as an OCTET STRING.
    answer = Ask(SnmpRequestType::GetRequest, {kPrivate + ".1.1.0"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(Bindings(*answer), std::vector<std::string>{kPrivate + ".1.1.0=2"});
}

TEST_F(InfoHubSnmpTest, ABadBindingIsNamedByItsIndexAndTheBindingsComeBackUnchanged) {
    for (const std::string& bad :
         {kPrivate + ".2.1.1.1", kPrivate + ".2.1.1.1.0.0", kPrivate + ".2",
          kPrivate + ".2.1.3.1.0", std::string(".1.3.6.1.2.1.1.1.0")}) {
        auto answer = Ask(SnmpRequestType::GetRequest,
                          {kPrivate + ".2.1.2.1.0", bad, kPrivate + ".2.1.1.1.0"});
        ASSERT_TRUE(answer) << bad;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoSuchName) << bad;
        EXPECT_EQ(answer->errorIndex, 2u) << bad;
        EXPECT_EQ(Bindings(*answer), (std::vector<std::string>{kPrivate + ".2.1.2.1.0=", bad + "=",
                                                               kPrivate + ".2.1.1.1.0="}));
    }
}

TEST_F(InfoHubSnmpTest, AnyOtherCommunityGetsGenErrAtIndexZero) {
    const std::string right = kCommunity;
    // The community is compared whole: a NUL inside it is a byte like others.
    for (const std::string& other : {std::string("s3cre"), std::string(), std::string("S3CRET"),
                                     std::string("s3cret2"), right + std::string("\0junk", 5),
                                     right + std::string(1, '\0')}) {
        auto answer = Ask(SnmpRequestType::GetRequest, {kPrivate + ".2.1.1.1.0"}, other);
        ASSERT_TRUE(answer) << other;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::GenErr) << other;
        EXPECT_EQ(answer->errorIndex, 0u) << other;
        EXPECT_EQ(Bindings(*answer), std::vector<std::string>{kPrivate + ".2.1.1.1.0="});
    }
    EXPECT_THAT(QueryLog(), Not(HasSubstr("S3CRET")));
}

TEST_F(InfoHubSnmpTest, TheTraceOfAnAnswerMasksTheCommunity) {
    auto answer = Ask(SnmpRequestType::GetRequest, {kPrivate + ".2.1.1.1.0"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->community, kCommunity);
    // "s3cret" and "***" as the dump writes octets.
    const std::string clear = "73 33 63 72 65 74 ";
    const std::string masked = "04 03 2A 2A 2A ";
    ASSERT_TRUE(Await([&] { return QueryLog().find("Sending to ") != std::string::npos; }))
        << QueryLog();
    const std::string log = QueryLog();
    EXPECT_THAT(log, Not(HasSubstr(clear)));
    EXPECT_THAT(log, HasSubstr(masked));
}

TEST_F(InfoHubSnmpTest, GetNextWalksForwardToTheEndOfTheMib) {
    const std::pair<std::string, std::string> steps[] = {
        {".1.3.6.1", kPrivate + ".2.1.1.1.0"},
        {kPrivate, kPrivate + ".2.1.1.1.0"},
        {kPrivate + ".1.4.2", kPrivate + ".2.1.1.1.0"},
        {kPrivate + ".2.1.1", kPrivate + ".2.1.1.1.0"},
        {kPrivate + ".2.1.1.1.0", kPrivate + ".2.1.1.2.0"},
        {kPrivate + ".2.1.1.3.7.7", kPrivate + ".2.1.1.4.0"},
        {kPrivate + ".2.1.1.5.0", kPrivate + ".2.1.2.1.0"},
        {kPrivate + ".2.1.2.1.0", kPrivate + ".2.1.2.2.1.1.120"},
        {kPrivate + ".2.1.2.2.1.1", kPrivate + ".2.1.2.2.1.1.120"},
        {kPrivate + ".2.1.2.2.1.1.0", kPrivate + ".2.1.2.2.1.1.120"},
        {kPrivate + ".2.1.2.2.1.1.120", kPrivate + ".2.1.2.2.1.1.4711"},
        {kPrivate + ".2.1.2.2.1.1.200.9", kPrivate + ".2.1.2.2.1.1.4711"},
        {kPrivate + ".2.1.2.2.1.1.4711", kPrivate + ".2.1.2.2.1.2.120"},
        {kPrivate + ".2.1.2.2.1.12.4711", kPrivate + ".2.1.2.2.1.14.120"},
        {kPrivate + ".2.1.2.2.1.30.4711", kPrivate + ".2.1.2.3.1.2.120.0"},
        {kPrivate + ".2.1.2.7.1.1.2", kPrivate + ".2.1.2.7.1.1.2.4711.0"},
        {kPrivate + ".2.1.2.7.1.1.2.120", kPrivate + ".2.1.2.7.1.1.2.4711.0"},
        {kPrivate + ".2.1.2.7.1.1.2.4711.3", kPrivate + ".2.1.2.7.1.1.2.4711.4"},
        {kPrivate + ".2.1.2.7.1.1.2.4711.4", kPrivate + ".2.1.2.7.1.1.3.4711.0"},
        {kPrivate + ".2.1.2.7.1.1.7.4711.4", kPrivate + ".2.1.3.1.1.0"},
        {kPrivate + ".2.1.3", kPrivate + ".2.1.3.1.1.0"},
        {kPrivate + ".2.1.3.1.5.0", kPrivate + ".2.1.4.1.0"},
    };
    for (const auto& [from, to] : steps) {
        auto answer = Ask(SnmpRequestType::GetNextRequest, {from});
        ASSERT_TRUE(answer) << from;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError) << from;
        const auto bindings = Bindings(*answer);
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_EQ(bindings[0].substr(0, bindings[0].find('=')), to) << from;
    }
    for (const std::string& last : {kPrivate + ".2.1.4.1.0", kPrivate + ".3", kPrivate + ".2.2"}) {
        auto answer = Ask(SnmpRequestType::GetNextRequest, {last});
        ASSERT_TRUE(answer) << last;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoSuchName) << last;
        EXPECT_EQ(answer->errorIndex, 1u);
    }
}

TEST_F(InfoHubSnmpTest, OnlyGetAndGetNextAreAnswered) {
    for (uint32_t type : {3u, 2u, 4u, 5u}) {
        Send(Request(SnmpRequestType(type), {kPrivate + ".2.1.1.1.0"}));
        EXPECT_FALSE(Answer(300)) << type;
    }
    // Not BER, a SEQUENCE that ends early, and more than one datagram.
    Send({0x01, 0x02, 0x03});
    Send({0x30, 0x10, 0x02, 0x01});
    Send(std::vector<uint8_t>(1600, 0x30));
    EXPECT_FALSE(Answer(300));
    // A request without bindings, and the loop still serves.
    auto answer = Ask(SnmpRequestType::GetRequest, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError);
    EXPECT_TRUE(Bindings(*answer).empty());
    EXPECT_THAT(QueryLog(), HasSubstr("Unsupported request type 3"));
}

TEST_F(InfoHubSnmpTest, TheDeviceTablesAnswerByDeviceSerial) {
    const std::string table = kPrivate + ".2.1.2.2.1.";
    const std::string typed = kPrivate + ".2.1.2.6.";
    const std::string groups = kPrivate + ".2.1.2.7.1.1.";
    const std::pair<std::string, std::string> cells[] = {
        {table + "1.4711", "4711"},
        {table + "2.120", "1"},
        {table + "3.4711", "OBX MODULAR CTI [60E1/8FXS/4FXO/2GSM]"},
        {table + "3.120", "E1 FXS SPX PCI"},
        {table + "4.4711", "1"},
        {table + "5.120", "16"},
        {table + "7.4711", "2"},
        {table + "8.4711", "74"},
        {table + "9.4711", "68"},
        {table + "10.120", "1"},
        {table + "11.120", "1"},
        {table + "12.120", "2"},
        {table + "12.4711", "72"},
        {table + "14.4711", "5"},
        {table + "14.120", "0"},
        {table + "15.120", "6"},    // counter 0 of channels 0 to 3
        {table + "21.120", "286"},  // counter 7
        {table + "30.4711", "192.0.2.7"},
        {table + "30.120", ""},
        {typed + "1.1.4711", "60"},
        {typed + "1.1.120", "30"},
        {typed + "2.1.4711", "4"},
        {typed + "3.1.120", "4"},
        {typed + "4.1.4711", "2"},
        {typed + "4.1.120", "0"},
        {typed + "5.1.4711.7", "0"},
        {groups + "2.4711.2", std::to_string(ksigAnalogFxs)},
        {groups + "3.4711.2", "60"},
        {groups + "4.4711.4", "2"},
        {groups + "5.4711.2", "2"},
        {groups + "7.4711.2", "6"},
        {groups + "5.4711.0", "0"},
    };
    for (const auto& [oid, value] : cells) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError) << oid;
        EXPECT_EQ(Bindings(*answer), std::vector<std::string>{oid + "=" + value});
    }
    const std::pair<std::string, SnmpErrorStatus> refused[] = {
        {table + "8", SnmpErrorStatus::NoSuchName},
        {table + "8.4711.1", SnmpErrorStatus::NoSuchName},
        {table + "8.98", SnmpErrorStatus::NoSuchName},
        {table + "8.16777216", SnmpErrorStatus::NoSuchName},
        {table + "8.5000", SnmpErrorStatus::NoSuchName},
        {table + "13.4711", SnmpErrorStatus::NoSuchName},
        {groups + "4.4711.5", SnmpErrorStatus::NoSuchName},
        {groups + "4.4711", SnmpErrorStatus::NoSuchName},
        {groups + "4.120.0", SnmpErrorStatus::GenErr},
    };
    for (const auto& [oid, status] : refused) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        EXPECT_EQ(answer->errorStatus, status) << oid;
        EXPECT_EQ(answer->errorIndex, 1u) << oid;
    }
    EXPECT_THAT(QueryLog(), HasSubstr("Device 98 out of range (99..16.777.215)"));
}

TEST_F(InfoHubSnmpTest, TheLinkTablesAnswerByDeviceAndLink) {
    const std::string link = kPrivate + ".2.1.2.3.1.";
    const std::pair<std::string, std::string> cells[] = {
        {link + "2.4711.0", "1"},
        {link + "2.4711.1", "0"},
        {link + "2.120.0", "0"},
        {link + "3.4711.1", "Trunk B"},
        {link + "4.120.0", std::to_string(ksigIsdnNetwork)},
        {link + "6.4711.1", "4811"},   // counter 0
        {link + "20.4711.1", "4825"},  // counter 14
        {link + "24.4711.1", "30"},
        {link + "25.4711.1", "30"},
        {link + "26.120.0", "1"},
        {link + "28.120.0", "2"},
        {link + "28.4711.0", "30"},
        {link + "29.4711.1", "2"},
        {link + "30.4711.1", "1335"},  // counter 0 of channels 30 to 59
        {link + "45.4711.0", "1"},
        {link + "45.120.0", "0"},
    };
    for (const auto& [oid, value] : cells) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError) << oid;
        EXPECT_EQ(Bindings(*answer), std::vector<std::string>{oid + "=" + value});
    }
    // The alarm word as BITS: bit 0 first, the second octet not sent.
    const std::pair<std::string, std::vector<uint8_t>> alarms[] = {
        {link + "5.4711.0", {0x00}}, {link + "5.4711.1", {0xC0}}, {link + "5.120.0", {0x00}}};
    for (const auto& [oid, octets] : alarms) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        const auto value = answer->GetVarBindList()[0][1];
        EXPECT_TRUE(value.Is(itut::asn1::tag::OctetString, itut::asn1::IdentifierTag::Universal));
        EXPECT_EQ(std::vector<uint8_t>(value.Contents(), value.Contents() + value.contentsLength),
                  octets)
            << oid;
    }
    const std::pair<std::string, SnmpErrorStatus> refused[] = {
        {link + "2.4711", SnmpErrorStatus::NoSuchName},
        {link + "2.4711.2", SnmpErrorStatus::NoSuchName},
        {link + "2.4711.0.0", SnmpErrorStatus::NoSuchName},
        {link + "21.4711.0", SnmpErrorStatus::NoSuchName},
        {kPrivate + ".2.1.2.4.1.5.4711.0", SnmpErrorStatus::GenErr},
    };
    for (const auto& [oid, status] : refused) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        EXPECT_EQ(answer->errorStatus, status) << oid;
    }
    // The walk: link 0 of the lowest serial, then on; the HI table is empty.
    const std::pair<std::string, std::string> steps[] = {
        {link + "2", link + "2.120.0"},
        {link + "2.120.0", link + "2.4711.0"},
        {link + "2.4711.1", link + "3.120.0"},
        {link + "2.300.5", link + "2.4711.0"},
        {kPrivate + ".2.1.2.4.1.2", kPrivate + ".2.1.2.5.1.2.120.0"},
    };
    for (const auto& [from, to] : steps) {
        auto answer = Ask(SnmpRequestType::GetNextRequest, {from});
        ASSERT_TRUE(answer) << from;
        const auto bindings = Bindings(*answer);
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_EQ(bindings[0].substr(0, bindings[0].find('=')), to) << from;
    }
}

TEST_F(InfoHubSnmpTest, TheChannelTablesAnswerByDeviceAndChannel) {
    const std::string general = kPrivate + ".2.1.2.5.1.";
    const std::string gsm = kPrivate + ".2.1.2.6.4.2.1.";
    const std::pair<std::string, std::string> cells[] = {
        {general + "2.4711.60", std::to_string(ksigAnalogFxs)},
        {general + "3.4711.5", "2"},
        {general + "4.4711.5", "2"},
        {general + "6.4711.5", "5"},    // counter 0
        {general + "12.4711.5", "75"},  // counter 7
        {general + "21.4711.5", "4321"},
        {general + "22.4711.5", "8"},   // 010 is octal
        {general + "23.4711.5", "31"},  // 0x1F
        {general + "26.4711.5", "0"},   // not a number
        {kPrivate + ".2.1.2.6.2.2.1.2.4711.68", "0"},
        {gsm + "3.4711.72", "21"},
        {gsm + "5.4711.73", "1"},
        {gsm + "6.4711.72", "Vivo"},
        {gsm + "9.4711.72", "356938035643809"},
        {gsm + "10.4711.72", "1"},
        {gsm + "11.4711.72", "0x1F"},
        {gsm + "14.4711.72", "2"},  // an empty answer: the default 2
        {gsm + "15.4711.72", "31"},
    };
    for (const auto& [oid, value] : cells) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError) << oid;
        EXPECT_EQ(Bindings(*answer), std::vector<std::string>{oid + "=" + value});
    }
    // BITS: enabled features 0x001 in 12 bits, the E1 status word 0x03 in 8.
    const std::pair<std::string, std::vector<uint8_t>> bits[] = {
        {general + "5.4711.5", {0x80, 0x00}},
        {kPrivate + ".2.1.2.6.1.2.1.2.4711.5", {0xC0}},
        {gsm + "8.4711.72", {0x80}}};
    for (const auto& [oid, octets] : bits) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        const auto value = answer->GetVarBindList()[0][1];
        EXPECT_EQ(std::vector<uint8_t>(value.Contents(), value.Contents() + value.contentsLength),
                  octets)
            << oid;
    }
    for (const std::string& missing :
         {general + "3.4711", general + "3.4711.74", general + "3.4711.1.1", general + "3.98.0",
          kPrivate + ".2.1.2.6.3.2.1.2.4711.5", gsm + "6.4711.5"}) {
        auto answer = Ask(SnmpRequestType::GetRequest, {missing});
        ASSERT_TRUE(answer) << missing;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoSuchName) << missing;
    }
    // The typed walks list only their own channels, device after device.
    const std::pair<std::string, std::string> steps[] = {
        {general + "3", general + "3.120.0"},
        {general + "3.120.3", general + "3.4711.0"},
        {general + "3.4711.73", general + "4.120.0"},
        {general + "3.500", general + "3.4711.0"},
        {kPrivate + ".2.1.2.6.3.2.1.2", kPrivate + ".2.1.2.6.3.2.1.2.4711.60"},
        {kPrivate + ".2.1.2.6.2.2.1.2.4711.71", kPrivate + ".2.1.2.6.3.1.120"},
        {kPrivate + ".2.1.2.6.1.2.1.2.120.3", kPrivate + ".2.1.2.6.1.2.1.2.4711.0"},
        {gsm + "3.4711.73", gsm + "4.4711.72"},
    };
    for (const auto& [from, to] : steps) {
        auto answer = Ask(SnmpRequestType::GetNextRequest, {from});
        ASSERT_TRUE(answer) << from;
        const auto bindings = Bindings(*answer);
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_EQ(bindings[0].substr(0, bindings[0].find('=')), to) << from;
    }
}

TEST_F(InfoHubSnmpTest, GsmCallsHaveSixRowsAndTheTotalsCountEveryDevice) {
    const std::string calls = kPrivate + ".2.1.2.6.4.3.1.";
    const std::pair<std::string, std::string> cells[] = {
        {calls + "2.4711.72.2", "1"},
        {calls + "4.4711.72.2", "5551234"},
        {calls + "4.4711.73.5", ""},
        {kPrivate + ".2.1.3.1.1.0", "78"},
        {kPrivate + ".2.1.3.1.2.0", "72"},
        {kPrivate + ".2.1.3.1.3.0", "3"},  // 4711: 60 and 61, 120: 0
        {kPrivate + ".2.1.3.1.4.0", "1"},
        {kPrivate + ".2.1.3.1.5.0", "74"},
    };
    for (const auto& [oid, value] : cells) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError) << oid;
        EXPECT_EQ(Bindings(*answer), std::vector<std::string>{oid + "=" + value});
    }
    auto flags = Ask(SnmpRequestType::GetRequest, {calls + "5.4711.72.2"});
    ASSERT_TRUE(flags);
    const auto value = flags->GetVarBindList()[0][1];
    EXPECT_EQ(std::vector<uint8_t>(value.Contents(), value.Contents() + value.contentsLength),
              std::vector<uint8_t>{0x20});  // flags 4: bit 2 of 7
    for (const std::string& missing : {calls + "2.4711.72.6", calls + "2.4711.5.0",
                                       calls + "2.4711.72", calls + "2.4711.72.0.0"}) {
        auto answer = Ask(SnmpRequestType::GetRequest, {missing});
        ASSERT_TRUE(answer) << missing;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoSuchName) << missing;
    }
    const std::pair<std::string, std::string> steps[] = {
        {calls + "2", calls + "2.4711.72.0"},
        {calls + "2.4711", calls + "2.4711.72.0"},
        {calls + "2.4711.72.5", calls + "2.4711.73.0"},
        {calls + "2.4711.73.5", calls + "3.4711.72.0"},
        {calls + "5.4711.73.5", kPrivate + ".2.1.2.6.5.1.120"},
    };
    for (const auto& [from, to] : steps) {
        auto answer = Ask(SnmpRequestType::GetNextRequest, {from});
        ASSERT_TRUE(answer) << from;
        const auto bindings = Bindings(*answer);
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_EQ(bindings[0].substr(0, bindings[0].find('=')), to) << from;
    }
}

TEST_F(InfoHubSnmpTest, WithoutASipDeviceTheVoipTableHasNoRows) {
    const std::string voip = kPrivate + ".2.1.2.6.5.2.1.";
    auto answer = Ask(SnmpRequestType::GetNextRequest, {voip + "2"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(Bindings(*answer)[0].substr(0, Bindings(*answer)[0].find('=')),
              kPrivate + ".2.1.2.7.1.1.2.4711.0");
    answer = Ask(SnmpRequestType::GetRequest, {voip + "3.0"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoSuchName);
}

// A system with the SIP device 5000: three SIP channels and an
// interconnection channel.
class InfoHubSnmpSipTest : public InfoHubSnmpTest {
protected:
    std::vector<KFakeDevice> Devices() const override {
        return {{22, 4711, 74, 2}, {16, 120, 4, 1}, {17, 5000, 4, 0}};
    }
    void SetUp() override {
        InfoHubSnmpTest::SetUp();
        for (uint32_t c = 0; c < 4; ++c) {
            api->Config(5000, kChannelObject + c, std::array<int32_t, 3>{c < 3 ? 8 : 20, 0, 0});
            api->Status(5000, kChannelObject + c, VX9_CHANNEL_STATUS{0, 0, 0x50, 0});
        }
        api->Query("voip.GW.Profile.0.LocalAddress", "192.0.2.10");
        api->Query("voip.GW.Profile.3.LocalPort", "5062");
        api->Query("voip.GW.Profile.1.Registered", "true");
        api->Query("voip.Media.RTPStatus.0.Transmit.PacketCount", "");
        api->Query("voip.GW.Profile.2.User", "", 5);
    }
};

TEST_F(InfoHubSnmpSipTest, TheVoipTableListsTheSipDevicesChannels) {
    const std::string voip = kPrivate + ".2.1.2.6.5.2.1.";
    const std::pair<std::string, std::string> cells[] = {
        {kPrivate + ".2.1.2.6.5.1.120", "4"},
        {voip + "3.0", "192.0.2.10"},
        {voip + "4.3", "5062"},
        {voip + "14.1", "true"},
        {voip + "27.0", "2"},
    };
    for (const auto& [oid, value] : cells) {
        auto answer = Ask(SnmpRequestType::GetRequest, {oid});
        ASSERT_TRUE(answer) << oid;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoError) << oid;
        EXPECT_EQ(Bindings(*answer), std::vector<std::string>{oid + "=" + value});
    }
    auto status = Ask(SnmpRequestType::GetRequest, {voip + "2.1"});
    ASSERT_TRUE(status);
    const auto value = status->GetVarBindList()[0][1];
    EXPECT_EQ(std::vector<uint8_t>(value.Contents(), value.Contents() + value.contentsLength),
              std::vector<uint8_t>{0x0A});  // 0x50: bits 4 and 6 of 7
    for (const std::string& missing : {voip + "2.3", voip + "3.4", voip + "3.0.0", voip + "7.2"}) {
        auto answer = Ask(SnmpRequestType::GetRequest, {missing});
        ASSERT_TRUE(answer) << missing;
        EXPECT_EQ(answer->errorStatus, SnmpErrorStatus::NoSuchName) << missing;
    }
    // The SIP channels only; after the last the next column.
    const std::pair<std::string, std::string> steps[] = {
        {voip + "2", voip + "2.0"}, {voip + "2.1", voip + "2.2"}, {voip + "2.2", voip + "3.0"}};
    for (const auto& [from, to] : steps) {
        auto answer = Ask(SnmpRequestType::GetNextRequest, {from});
        ASSERT_TRUE(answer) << from;
        const auto bindings = Bindings(*answer);
        EXPECT_EQ(bindings[0].substr(0, bindings[0].find('=')), to) << from;
    }
}

TEST_F(InfoHubSnmpTest, TheDeviceCacheFollowsTheApi) {
    auto& tree = snmp::tree::Tree();
    EXPECT_EQ(tree.LookupNextDevice(0), 120u);
    EXPECT_EQ(tree.LookupNextDevice(120), 4711u);
    EXPECT_EQ(tree.LookupNextDevice(4711), 0u);
    EXPECT_EQ(tree.LookupNextDevice(5000), 0u);
    EXPECT_EQ(tree.LookupDeviceIndex(120), 1u);
    EXPECT_EQ(tree.LookupDeviceIndex(4711), 0u);
    EXPECT_THROW(tree.LookupDeviceIndex(99), KBaseException);
}

#define REQUIRE_TOOL(variable, name)                                  \
    const std::string variable = infohub::testing::FindProgram(name); \
    if (variable.empty())                                             \
    GTEST_SKIP() << name << " is not installed (Debian package snmp)"

std::string RunTool(const std::vector<std::string>& argv, int& code) {
    infohub::testing::TempFolder folder;
    infohub::testing::ChildProcess tool(
        argv, {"HOME=" + folder.Path(), "SNMP_PERSISTENT_DIR=" + folder.Path(),
               "SNMPCONFPATH=" + folder.Path(), "MIBS="});
    std::string output;
    EXPECT_TRUE(tool.Finish(std::chrono::seconds(20), output, code));
    return output;
}

TEST_F(InfoHubSnmpTest, NetSnmpToolsReadAndWalkThePrivateSubtree) {
    REQUIRE_TOOL(snmpget, "snmpget");
    REQUIRE_TOOL(snmpwalk, "snmpwalk");
    const std::string agent = "127.0.0.1:" + std::to_string(SnmpPort());
    int code = -1;
    std::string out = RunTool({snmpget, "-v1", "-c", kCommunity, "-On", "-m", "", "-r", "0", "-t",
                               "2", agent, kPrivate + ".2.1.2.1.0"},
                              code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr(kPrivate + ".2.1.2.1.0 = Gauge32: 2"));
    out = RunTool(
        {snmpwalk, "-v1", "-c", kCommunity, "-On", "-m", "", "-r", "0", "-t", "2", agent, kPrivate},
        code);
    EXPECT_EQ(code, 0) << out;
    // Every get-next moved forward, and the device rows in ascending serial.
    std::vector<std::string> names;
    for (size_t at = out.find(kPrivate); at != std::string::npos; at = out.find(kPrivate, at + 1))
        names.push_back(out.substr(at, out.find(' ', at) - at));
    EXPECT_GT(names.size(), 60u) << out;
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(StringToOid(names[i - 1]), StringToOid(names[i])) << names[i];
    EXPECT_THAT(out, HasSubstr(kPrivate + ".2.1.2.2.1.1.120 = Gauge32: 120\n" + kPrivate +
                               ".2.1.2.2.1.1.4711 = Gauge32: 4711\n"));
    EXPECT_THAT(out, HasSubstr(kPrivate + ".2.1.2.2.1.3.4711 = STRING: \"OBX MODULAR CTI "
                                          "[60E1/8FXS/4FXO/2GSM]\""));
    EXPECT_THAT(out, HasSubstr(kPrivate + ".2.1.1.5.0 = STRING: \"3.4.5.33632\""));
    EXPECT_THAT(out, HasSubstr(kPrivate + ".2.1.4.1.0 = INTEGER: 7"));
    EXPECT_THAT(out, Not(HasSubstr("Error")));

    // The shipped MIB module names every object walked.
    REQUIRE_TOOL(snmptranslate, "snmptranslate");
    // Its index warnings go to the standard error, which is left out.
    std::string command = snmptranslate + " -M " + PELMO_INFOHUB_MIB_DIR + " -m PELMO-VX9-MIB -Os";
    for (const std::string& name : names)
        command += " " + name;
    const std::vector<std::string> translate = {"/bin/sh", "-c", command + " 2>/dev/null"};
    const std::string named = RunTool(translate, code);
    EXPECT_EQ(code, 0) << named;
    const std::set<std::string> nodes = {"iso",           "enterprises",        "pelmo",
                                         "vx9",           "vx9Objects",         "vx9Version",
                                         "vx9Devices",    "vx9Totals",          "vx9Config",
                                         "e1Channels",    "vx9TypedChannels",   "fxoChannels",
                                         "fxsChannels",   "gsmChannels",        "sipChannels",
                                         "channelGroups", "consolidatedDevices"};
    size_t lines = 0;
    std::istringstream text(named);
    for (std::string line; std::getline(text, line);) {
        if (line.empty())
            continue;
        ++lines;
        const std::string label = line.substr(0, line.find('.'));
        EXPECT_FALSE(nodes.count(label) || label.ends_with("Table") || label.ends_with("Entry") ||
                     isdigit(static_cast<unsigned char>(label[0])))
            << line;
    }
    EXPECT_EQ(lines, names.size()) << named;
}

// A port another process holds: three bind attempts, counted down.
TEST_F(InfoHubTest, ABusySnmpPortLeavesTheAgentStopped) {
    int holder = -1;
    const uint16_t snmpPort = HoldUdpPort(holder);
    ASSERT_NE(snmpPort, 0);
    api = std::make_unique<KHubApi>(std::vector<KFakeDevice>{{22, 4711, 70, 2}});
    ConfigureNetwork(api->Up(), 300, "", snmpPort);
    const size_t start = QueryLog().size();
    Hub()->Run();
    EXPECT_TRUE(Await([&] {
        return QueryLog().find("Unable to open SNMP socket, SNMP is unavailable", start) !=
               std::string::npos;
    }));
    const std::string log = QueryLog().substr(start);
    const size_t first = log.find("Unable to bind socket (try 3/3): ");
    const size_t second = log.find("Unable to bind socket (try 2/3): ");
    const size_t third = log.find("Unable to bind socket (try 1/3): ");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);
    // The thread ends just after its last line.
    EXPECT_TRUE(Await([] { return snmp::KSnmpServer::Instance()->IsStopped(); }));
    EXPECT_FALSE(snmp::KSnmpServer::Instance()->IsRunning());
    EXPECT_NE(log.find("SNMP community is the default one"), std::string::npos);
    close(holder);
}

// A stop wakes the agent wherever it waits and joins its thread: once the
// stop returns the agent has ended, serving or between two bind attempts
// (the pause is cut short: no further attempt is made).
TEST_F(InfoHubTest, AStopEndsTheAgentWhereverItWaits) {
    for (const bool portBusy : {false, true}) {
        SCOPED_TRACE(portBusy ? "between bind attempts" : "serving");
        int holder = -1;
        const uint16_t snmpPort = HoldUdpPort(holder);
        ASSERT_NE(snmpPort, 0);
        if (!portBusy)
            close(holder);
        api = std::make_unique<KHubApi>(std::vector<KFakeDevice>{{22, 4711, 70, 2}});
        ConfigureNetwork(api->Up(), 300, "", snmpPort);
        const size_t start = QueryLog().size();
        Hub()->Run();
        snmp::KSnmpServer* agent = snmp::KSnmpServer::Instance();
        if (portBusy)
            EXPECT_TRUE(Await([&] {
                return QueryLog().find("Unable to bind socket (try 3/3)", start) != std::string::npos;
            }));
        else
            EXPECT_TRUE(Await([&] { return agent->IsRunning(); }));
        Hub()->Stop();
        EXPECT_TRUE(agent->IsStopped());
        EXPECT_FALSE(agent->IsRunning());
        EXPECT_EQ(QueryLog().find("Unable to bind socket (try 1/3)", start), std::string::npos);
        if (portBusy)
            close(holder);
    }
}

// The totals over a 30-channel and an 8-channel device, through the text
// query's OID kind, which reads the same MIB.
TEST_F(InfoHubTest, TheTotalsAddUpEveryDevice) {
    StartConnected({{18, 300, 30, 1}, {20, 400, 8, 0}});
    for (uint32_t c = 0; c < 30; ++c)
        api->Status(300, kChannelObject + c, VX9_CHANNEL_STATUS{c < 3 ? kcsOutgoing : kcsFree, 0, 0, 0});
    for (uint32_t c = 0; c < 8; ++c)
        api->Status(400, kChannelObject + c, VX9_CHANNEL_STATUS{c < 1 ? kcsIncoming : kcsFree, 0, 0, 0});
    const std::string totals = "OID .1.3.6.1.4.1.32473.2.1.3.1.";
    EXPECT_EQ(Ask(totals + "1.0;" + totals + "5.0;" + totals + "3.0"), "38;4;34");
    api->Refuse(vx9comm::kacDeviceStatus, 400, kChannelObject + 7, 5);
    EXPECT_EQ(Ask(totals + "5.0"), "OID Query Failed: Other/unknown error");
}

}  // namespace
}  // namespace infohub::test
