// The SS7 server on a stack loaded from ss7.yaml text: the boards' links
// register with it, its circuit lookups follow the channel numbering, and
// the channels' requests and the remote clients' commands leave as ISUP
// messages (the octets ISUP hands to level 3).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Neighbours/KNeighbours.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "VX9/tests/KBareDevice.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/tests/KIsupTestSupport.h"

namespace {

const std::string kServerConfig = R"(Mtp2:
  - a: {Device: 100, Link: 0}
  - b: {Device: 100, Link: 1}
  - m: {Device: 101, Link: 0, Address: localhost}
  - p: {Device: 102, Link: 0, Passive: true}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
Isup:
  CircuitGroups:
    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 100, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
    - G2: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 100, Link: 1, BaseCIC: 33, TimeslotMap: 0xFFFEFFFE}
    - GP: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 102, Link: 0, BaseCIC: 97, Passive: true, TimeslotMap: 0xFFFEFFFE}
    - GR: {Origin: A, Destination: B, Address: far.example, Device: 200, Link: 0, BaseCIC: 129, TimeslotMap: 0xFFFEFFFE}
)";

class KSs7Device : public vx9test::KBareDevice {
public:
    KSs7Device(int serialNumber, int linkCount) : linkCount(linkCount) {
        serial = static_cast<uint32_t>(serialNumber);
    }
    int GetLinkCount() const override { return linkCount; }

private:
    int linkCount;
};

// What the board layer is asked: link activations and the frames to send.
class KRecordingHdlc : public KHDLCManager {
public:
    void LinkActivateInd(KDevice*, int) override {}
    void LinkDeactivateInd(KDevice*, int) override {}
    int LinkActivateRequest(KDevice* device, uint8_t link) override {
        Add("activate D" + std::to_string(device->GetSerial()) + " L" + std::to_string(link));
        return 0;
    }
    void DataConf(KDevice*, uint8_t*) override {}
    void DataInd(KDevice*, uint8_t*) override {}
    void ErrorInd(KDevice*, uint8_t*) override {}
    int PhyDataReq(KDevice* device, uint8_t link, const uint8_t*, uint32_t length) override {
        Add("frame D" + std::to_string(device->GetSerial()) + " L" + std::to_string(link) + " " +
            std::to_string(length));
        return 0;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    size_t Count(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& call : Calls())
            n += call.rfind(prefix, 0) == 0;
        return n;
    }

private:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(call);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

using KDevices = isupchannel::KIsupDevices;

class KSS7ServerTest : public isuptest::KIsupFixture {
protected:
    KSS7ServerTest() : KIsupFixture(kServerConfig) {
        serverLogBase = rozozi::test::LogLines("ss7_vx9").size();
        auto recording = std::make_unique<KRecordingHdlc>();
        hdlc = recording.get();
        KHDLCManager::Install(std::move(recording));
        devices.devices = {&board, &monitor, &passive};
        DeviceManager = &devices;
        server = std::make_unique<KSS7Server>(stack, manager);
        // The remote link's listener, which the start opens, takes a free port.
        vx9remote::SetPort(0);
    }
    ~KSS7ServerTest() override {
        server.reset();
        DeviceManager = nullptr;
        KHDLCManager::Install(nullptr);
    }

    // Every queued request handed to ISUP and ISUP idle again.
    void Flush() {
        ASSERT_TRUE(server->WaitQueueEmpty(isuptest::kPatienceMs));
        ASSERT_TRUE(Settle());
    }
    int Command(int code, const char* params, int chn = 0) {
        std::string text = params;
        VX9_COMMAND command{0, code, text.data()};
        const int result = server->ReceiveCommand(100, chn, "", command);
        Flush();
        return result;
    }
    // The lines this test wrote: the other tests of the process write the
    // same log.
    int ServerLines(const std::string& text) {
        int n = 0;
        const auto lines = rozozi::test::LogLines("ss7_vx9");
        for (size_t i = serverLogBase; i < lines.size(); ++i)
            n += lines[i].find(text) != std::string::npos;
        return n;
    }
    uint16_t CicOf(int chn) {
        rozozi::KReaderMutex reader(stack.Lock());
        return server->GetCircuit(100, chn, "")->GetCic();
    }
    // The circuit of a channel of the board's links.
    uint32_t IdOf(int chn) {
        rozozi::KReaderMutex reader(stack.Lock());
        return server->GetCircuit(100, chn, "")->GetId();
    }

    KSs7Device board{100, 2};
    KSs7Device monitor{101, 1};
    KSs7Device passive{102, 2};
    KDevices devices;
    KRecordingHdlc* hdlc = nullptr;
    size_t serverLogBase = 0;
    std::unique_ptr<KSS7Server> server;
};

TEST_F(KSS7ServerTest, ALinkRegistersOnceAndAnUnknownLinkIsRefused) {
    server->AddLink(&board, 0, ksigISUP);
    server->AddLink(&board, 0, ksigISUP);
    const auto links = server->Links();
    ASSERT_EQ(links.size(), 1u);
    // Each registration announces the link: the board is asked twice.
    EXPECT_EQ(hdlc->Count("activate D100 L0"), 2u);
    EXPECT_EQ(links[0].enabled, 1);
    EXPECT_EQ(links[0].state, KSS7Link::kActivated);
    try {
        server->GetLink(100, 3);
        FAIL() << "no throw";
    } catch (const KBaseException& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid link D100 L3"), std::string::npos)
            << e.what();
    }
}

TEST_F(KSS7ServerTest, ChannelsMapToTheCircuitsOfTheirLinkAroundTimeslot16) {
    server->AddLink(&board, 0, ksigISUP);
    server->AddLink(&board, 1, ksigISUP);
    const struct {
        int chn;
        uint16_t cic;
    } cases[] = {{0, 1}, {14, 15}, {15, 17}, {29, 31}, {30, 33}, {45, 49}};
    rozozi::KReaderMutex reader(stack.Lock());
    for (const auto& c : cases) {
        ISUPCircuit* circuit = server->GetCircuit(100, c.chn, "");
        EXPECT_EQ(circuit->GetCic(), c.cic) << c.chn;
        EXPECT_EQ(KSS7Server::GetChannelNumber(*circuit), static_cast<unsigned>(c.chn));
    }
    // Timeslot 16 carries the signalling: its circuit has no channel.
    ISUPCircuit* signalling = Group("G1").GetCircuit(16);
    ASSERT_NE(signalling, nullptr);
    EXPECT_EQ(KSS7Server::GetChannelNumber(*signalling), static_cast<unsigned>(-1));
    EXPECT_THROW(server->GetCircuit(100, 60, ""), KBaseException);  // link 2 has no group
}

TEST_F(KSS7ServerTest, AMakeCallWithoutCategorySendsCategory10AndNature3) {
    server->AddLink(&board, 0, ksigISUP);
    ASSERT_EQ(Command(13, "dest_addr=\"1234\" orig_addr=\"5678\"", 15), 0);
    // CIC 17 (BaseCIC + 16); echo control device included, category 0A,
    // speech; nature of address 3 and numbering plan 1 (ISDN) for both
    // numbers, the calling one in the optional part.
    EXPECT_EQ(SentHex(SS7Message::IAM, IdOf(15)),
              "11 00 01 10 00 00 0A 00 02 06 04 03 10 21 43 0A 04 03 10 65 87 00");
    EXPECT_EQ(ServerLines(">SetupRequest-NumberA[5678]-NumberB[1234]"), 1);
    // type="1": REL with normal call clearing (16).
    ASSERT_EQ(Command(5, "type=\"1\"", 15), 0);
    EXPECT_EQ(SentHex(SS7Message::REL, IdOf(15)), "11 00 0C 02 00 02 80 90");
}

TEST_F(KSS7ServerTest, AnEmptyCallingNumberLeavesItOutOfTheIam) {
    server->AddLink(&board, 0, ksigISUP);
    ASSERT_EQ(Command(13, "dest_addr=\"99\" orig_addr=\"\" isup_orig_category=\"12\""), 0);
    // Category 0C, and no optional part: no calling party number.
    EXPECT_EQ(SentHex(SS7Message::IAM, IdOf(0)), "01 00 01 10 00 00 0C 00 02 00 03 03 10 99");
}

TEST_F(KSS7ServerTest, RemoteCommandsBecomeTheirMessagesOrNothing) {
    server->AddLink(&board, 0, ksigISUP);
    {
        // Maintenance messages go out while the destination is accessible.
        rozozi::KReaderMutex reader(stack.Lock());
        Group("G1").mtpResumed = true;
    }
    const struct {
        int code;
        const char* params;
        std::optional<SS7Message> sent;  // none: nothing goes out
    } cases[] = {
        // clang-format off
        {5, "type=\"3\"", std::nullopt},
        {5, "cause=\"16\"", std::nullopt},
        {5, "type=\"x\"", std::nullopt},
        {16, "", SS7Message::BLO},
        {17, "", SS7Message::UBL},
        {179, "", SS7Message::RSC},
        {18, "", std::nullopt},
        // clang-format on
    };
    int chn = 1;
    for (const auto& c : cases) {
        const size_t before = manager.Transfers().size();
        EXPECT_EQ(Command(c.code, c.params, chn), 0) << c.code;
        if (c.sent) {
            // The only message sent, for the channel's circuit.
            EXPECT_EQ(Transfers(*c.sent, IdOf(chn)), 1) << c.code;
            EXPECT_EQ(manager.Transfers().size(), before + 1) << c.code;
        } else {
            EXPECT_EQ(manager.Transfers().size(), before) << c.code << " " << c.params;
        }
        ++chn;
    }
    EXPECT_EQ(ServerLines("ReceiveCommand:Cmd.Cmd[0x12]-Dev[100]-Chn[7]-A[] - Not proceeded!"), 1);
    // A channel whose link has no active group has no circuit.
    VX9_COMMAND command{0, 16, nullptr};
    EXPECT_THROW(server->ReceiveCommand(100, 30, "", command), KBaseException);
}

TEST_F(KSS7ServerTest, ABinaryCommandsBlockIsNotReadAsText) {
    server->AddLink(&board, 0, ksigISUP);
    // A one-byte block of code 8 with no NUL after it: the sanitizer reports
    // a read past it.
    auto block = std::make_unique<uint8_t[]>(1);
    block[0] = 'x';
    VX9_COMMAND command{0, 8, block.get()};
    EXPECT_EQ(server->ReceiveCommand(100, 1, "", command), 0);
    Flush();
    EXPECT_EQ(ServerLines("ReceiveCommand:Cmd.Cmd[0x08]-Dev[100]-Chn[1]-A[] - Not proceeded!"), 1);
}

TEST_F(KSS7ServerTest, LocalAddressesAndPassiveLinksFindTheirLevel2Link) {
    EXPECT_EQ(server->GetLinkId(100, 1, ""), 1);
    EXPECT_EQ(server->GetLinkId(100, 1, "localhost"), 1);
    // "localhost" in the configuration is this host as well.
    EXPECT_EQ(server->GetLinkId(101, 0, ""), 2);
    // A passive level-2 link answers every link of its device.
    EXPECT_EQ(server->GetLinkId(102, 1, ""), 3);
    EXPECT_EQ(server->GetLinkId(100, 2, ""), -1);
    EXPECT_EQ(server->GetLinkId(100, 0, "far.example"), -1);
}

TEST_F(KSS7ServerTest, ARemoteClientsLinkActivatesItsGroupWithoutTheBoard) {
    server->EnableLink(200, 0, ksigISUP, "far.example");
    EXPECT_EQ(hdlc->Count("activate"), 0u);
    rozozi::KReaderMutex reader(stack.Lock());
    ISUPCircuitGroup* group = server->GetCircuitGroup(200, 0, "far.example");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->ccActivated);
    EXPECT_EQ(server->GetCircuitGroup(200, 0, ""), nullptr);  // not a local group
    EXPECT_EQ(server->ClientOff(200, 0, "far.example"), 0);
    EXPECT_FALSE(group->ccActivated);
    EXPECT_EQ(ServerLines("Link disconnected. Device=200, Link=0, Address=far.example"), 1);
    EXPECT_EQ(server->ClientOff(200, 1, "far.example"), 0);
    EXPECT_EQ(ServerLines("Link disconnected"), 1);
}

TEST_F(KSS7ServerTest, ALinkThatComesUpStartsLevel2AndOneThatGoesDownBlocksItsGroup) {
    server->AddLink(&board, 0, ksigISUP);
    // The activation started level 2, whose first status units leave on
    // the board link.
    EXPECT_GT(hdlc->Count("frame D100 L0 "), 0u);
    {
        rozozi::KReaderMutex reader(stack.Lock());
        Group("G1").mtpResumed = true;
    }
    server->LinkDeactivateInd(100, 0, "");
    Flush();
    EXPECT_EQ(server->GetLink(100, 0).state, KSS7Link::kDeactivated);
    // Hardware failure oriented (type indicator 01), for the whole group.
    EXPECT_EQ(SentHex(SS7Message::CGB, IdOf(0)), "01 00 18 01 02 00 05 1E FF FF FF 7F");
    {
        rozozi::KReaderMutex reader(stack.Lock());
        EXPECT_FALSE(Group("G1").linkActivated);
    }
    server->LinkActivateInd(100, 0, "");
    Flush();
    EXPECT_EQ(server->GetLink(100, 0).state, KSS7Link::kActivated);
    EXPECT_EQ(SentHex(SS7Message::CGU, IdOf(0)), "01 00 19 01 02 00 05 1E FF 7F FF 7F");
}

TEST_F(KSS7ServerTest, TheStartRefusesLinksAndGroupsTheConfigurationDoesNotFit) {
    server->AddLink(&board, 0, ksigISUP);
    EXPECT_EQ(server->FinalizeInit(), 0);
    EXPECT_EQ(ServerLines("Link configured. Device=100, Link=0, Address=127.0.0.1"), 1);
    // The passive group's link announced as plain ISUP.
    server->AddLink(&passive, 0, ksigISUP);
    try {
        server->FinalizeInit();
        FAIL() << "no throw";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Invalid ss7 configuration: Link misconfigured. Device=102, Link=0");
    }
    EXPECT_EQ(ServerLines("Link configured as passive in SS7 config but not in VX9 config. "
                          "Device=102, Link=0, Address=127.0.0.1"),
              1);
}

TEST_F(KSS7ServerTest, AGroupOnALinkItsDeviceLacksFailsTheStart) {
    devices.devices = {&monitor};  // device 100 unknown
    try {
        server->FinalizeInit();
        FAIL() << "no throw";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Invalid ss7 configuration: Invalid device, serial 100");
    }
}

TEST_F(KSS7ServerTest, SsSevenQueriesOfTheApiAnswerThroughTheManager) {
    KSS7Server* raw = server.release();
    KSS7Manager::Instance = raw;
    // A program that links the manager has it installed in the library:
    // the API queries reach the running one.
    KApiSS7Manager& api = vx9neighbours::Get().InitializeSS7Manager();
    EXPECT_EQ(&api, static_cast<KApiSS7Manager*>(raw));
    char answer[128] = "";
    ASSERT_EQ(api.QueryInformation("isup.circuitGroup", answer, int(sizeof answer)), 0);
    EXPECT_STREQ(answer, "G1, G2, GP, GR");
    // The library owns the manager it was handed.
    vx9neighbours::Get().TakeSS7Manager().reset();
    EXPECT_EQ(KSS7Manager::Instance.load(), nullptr);
}

}  // namespace

TEST_F(KSS7ServerTest, ARemoteClientEnablesOnlyTheGroupsOfItsOwnHost) {
    server->EnableLink(200, 0, ksigISUP, "127.0.0.1");
    {
        rozozi::KReaderMutex reader(stack.Lock());
        EXPECT_FALSE(Group("GR").ccActivated);
    }
    server->EnableLink(200, 0, ksigISUP, "far.example");
    {
        rozozi::KReaderMutex reader(stack.Lock());
        EXPECT_TRUE(Group("GR").ccActivated);
    }
    // Only the hosts of the configuration may open a session.
    EXPECT_TRUE(server->IsConfiguredPeer("far.example"));
    EXPECT_TRUE(server->IsConfiguredPeer("localhost"));
    EXPECT_FALSE(server->IsConfiguredPeer("127.0.0.2"));
}
