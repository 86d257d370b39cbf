// The commands that reach the running API through the client library,
// against a scripted API server on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tools/boardctl/tests/KBoardCtlRun.h"
#include "tests/support/KFakeApiServer.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KProtocol.h"

namespace boardctl::test {
namespace {

using rozozi::test::KFakeApiServer;
using rozozi::test::KFakeDevice;
using rozozi::test::KLoopbackServer;
using testing::HasSubstr;
using testing::StartsWith;

const std::vector<KFakeDevice> kDevices = {{3, 10001, 30}, {3, 10002, 30}};

const char* const kSendCommandHelp =
    "\tsendcommand DEVICE_ID CHANNEL_ID COMMAND_ID [PARAMS...]\n\t\tSend a command to the "
    "specified Device and Channel.\n\t\tDEVICE_ID is the device serial number\n\t\tCHANNEL_ID is "
    "the channel index in the device\n\t\tCOMMAND_ID is the command to send(integer)\n\t\tPARAMS "
    "are the string parameters to send";
const char* const kRawCommandHelp =
    "\trawcmd DEVICE_ID INTF_ID COMMAND_STR\n\t\tSend a raw command to a device.\n\t\tDEVICE_ID "
    "is the serial number\n\t\tINTF_ID is the interface identifier\n\t\tCOMMAND_STR is the hex "
    "encoded command to send\n";

vx9comm::KCommandParams ParamsOf(const comm::KEnvelope& request) {
    vx9comm::KCommandParams params;
    request.GetPayload(params);
    return params;
}

// The line an API command writes first, before the client library waits.
std::string Connecting(uint16_t port) {
    return "Connecting to the API server at 127.0.0.1:" + std::to_string(port) +
           " (waiting up to 300 ms)...\n";
}

class BoardCtlApiTest : public testing::Test {
protected:
    void Serve(std::map<uint16_t, int> answers = {}) {
        server.answers = std::move(answers);
        port = server.Up();
        ConfigureApiPort(port);
    }
    KFakeApiServer server{kDevices};
    uint16_t port = 0;
};

TEST_F(BoardCtlApiTest, SendcommandEchoesTheCallAndSendsCodeGroupAndObject) {
    Serve({{241, 0}});
    const KRun run = RunBoardCtl({"sendcommand", "10001", "3", "241"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "vx9SendCommand( 10001, { 0xf1, 3, \"\" } )\n");
    EXPECT_EQ(run.err, Connecting(port));
    const auto sent = server.Requests(241);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].group, 10001u);
    EXPECT_EQ(sent[0].id, 3u);
}

TEST_F(BoardCtlApiTest, SendcommandSkipsWordsThatAreNoNumberAndSendsTheRestAsParameterText) {
    Serve({{241, 0}});
    const KRun run = RunBoardCtl({"sendcommand", "x", "10001", "-1", "0x3", "241", "a=1", "b=2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "vx9SendCommand( 10001, { 0xf1, 3, \"a=1 b=2 \" } )\n");
    const auto sent = server.Requests(241);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].group, 10001u);
    EXPECT_EQ(sent[0].id, 3u);
    EXPECT_EQ(ParamsOf(sent[0]).Text(), "a=1 b=2 ");
}

TEST_F(BoardCtlApiTest, SendcommandReturnsTheApisRefusal) {
    Serve({{4, 5}});
    const KRun run = RunBoardCtl({"sendcommand", "10002", "1", "4", "digits=\"12\""});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "vx9SendCommand( 10002, { 0x4, 1, \"digits=\"12\" \" } )\n");
    EXPECT_EQ(run.err, Connecting(port) + "returned 5\n");
}

TEST_F(BoardCtlApiTest, SendcommandWithASlotLeftEmptyRefusesWithoutTheApi) {
    Serve();
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    for (const Case& c :
         {Case{{"sendcommand"}, std::string(kSendCommandHelp) + "Invalid parameters\n"},
          Case{{"sendcommand", "10001", "3"},
               std::string(kSendCommandHelp) + "Invalid parameters\n"},
          Case{{"sendcommand", "10001", "-1", "3", "x"}, "Invalid parameters\n"}}) {
        const KRun run = RunBoardCtl(c.arguments);
        EXPECT_EQ(run.status, 5) << c.arguments.size();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_TRUE(server.RemoteIds().empty());
}

TEST_F(BoardCtlApiTest, RawcmdSendsTheCharactersOfTheJoinedTextUndecoded) {
    Serve({{vx9comm::kacRawCommand, 0}});
    const KRun run = RunBoardCtl({"rawcmd", "10001", "0", "01", "02"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "vx9SendRawCommand(10001, 0, 01 02)\n");
    EXPECT_EQ(run.err, Connecting(port));
    const auto sent = server.Requests(vx9comm::kacRawCommand);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].group, 10001u);
    EXPECT_EQ(sent[0].id, 0u);
    const auto block = ParamsOf(sent[0]).Block();
    const std::string bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
    EXPECT_EQ(bytes, "\x30\x31\x20\x30\x32");
}

TEST_F(BoardCtlApiTest, RawcmdShowsNegativeNumbersUnsignedAndReportsTheResult) {
    Serve({{vx9comm::kacRawCommand, 9}});
    const KRun run = RunBoardCtl({"rawcmd", "-1", "abc", "x"});
    EXPECT_EQ(run.status, 9);
    EXPECT_EQ(run.out, "vx9SendRawCommand(4294967295, 0, x)\n");
    EXPECT_EQ(run.err, Connecting(port) + "vx9SendRawCommand(4294967295, 0, x) = 9\n");
    const auto sent = server.Requests(vx9comm::kacRawCommand);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].group, 0xFFFFFFFFu);
    EXPECT_EQ(sent[0].id, 0u);
}

TEST_F(BoardCtlApiTest, RawcmdMissingArgumentsExit255) {
    Serve();
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string help = kRawCommandHelp;
    for (const Case& c : {Case{{"rawcmd"}, help + "Invalid parameters (device)\n"},
                          Case{{"rawcmd", "1"}, help + "Invalid parameters intf\n"},
                          Case{{"rawcmd", "1", "2"}, help + "need cmd\n"},
                          Case{{"rawcmd", "1", "2", ""}, "need cmd\n"}}) {
        const KRun run = RunBoardCtl(c.arguments);
        EXPECT_EQ(run.status, 255) << c.arguments.size();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_TRUE(server.RemoteIds().empty());
}

// A reload the API refuses says which one and why: without its log server
// connection (the API's answer then) nothing is reloaded.
TEST_F(BoardCtlApiTest, ReloadsSendTheirCodeToTheApiAndExitByItsAnswer) {
    struct Case {
        const char* command;
        uint16_t code;
        int answer;
        int status;
        const char* err;
    };
    for (const Case& c :
         {Case{"reload", 256, 0, 0, ""},
          Case{"reload", 256, 1, 1,
               "ERROR: The logging configuration reload was not done: the API failed to "
               "request it (see its log) (answer 1)\n"},
          Case{"reload", 256, 14, 1,
               "ERROR: The logging configuration reload was not done: the API has no connection "
               "to the log server (logdepot), which carries reloads (answer 14)\n"},
          Case{"vx9reload", 258, 0, 0, ""},
          Case{"vx9reload", 258, 14, 1,
               "ERROR: The configuration reload was not done: the API has no connection to the "
               "log server (logdepot), which carries reloads (answer 14)\n"},
          Case{"vx9reload", 258, 7, 1,
               "ERROR: The configuration reload was not done: the API refused it (answer 7)\n"}}) {
        KFakeApiServer api(kDevices);
        api.answers = {{c.code, c.answer}};
        const uint16_t at = api.Up();
        ConfigureApiPort(at);
        const KRun run = RunBoardCtl({c.command});
        EXPECT_EQ(run.status, c.status) << c.command << " answered " << c.answer << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, Connecting(at) + c.err);
        const auto sent = api.Requests(c.code);
        ASSERT_EQ(sent.size(), 1u) << c.command;
        EXPECT_EQ(sent[0].group, 0xFFFFFFFFu) << "the API itself";
        EXPECT_EQ(sent[0].id, 0u);
    }
}

// Before the client library's wait the command says where it connects; the
// failure follows.
TEST_F(BoardCtlApiTest, AnApiCommandWithNoServerReportsTheClientsConnectionError) {
    const uint16_t nobody = KLoopbackServer::FreePort();
    ConfigureApiPort(nobody);
    for (const char* command : {"reload", "vx9reload"}) {
        const KRun run = RunBoardCtl({command});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, StartsWith(Connecting(nobody) +
                                        "ERROR: Could not connect to vx9Server. Cause ["));
        EXPECT_THAT(run.err, testing::EndsWith("]\n"));
    }
    const KRun link = RunBoardCtl({"resetlink", "10001", "1"});
    EXPECT_EQ(link.status, 1);
    EXPECT_THAT(link.err,
                StartsWith(Connecting(nobody) + "ERROR: Could not connect to vx9Server. Cause ["));
}

TEST_F(BoardCtlApiTest, ResetlinkSendsTheLinkAsObjectAndReportsOkOrTheRefusal) {
    Serve({{241, 0}});
    const KRun ok = RunBoardCtl({"resetlink", "0x2711", "2", "ignored"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "OK\n");
    const auto sent = server.Requests(241);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].group, 10001u) << "0x2711 read as hexadecimal";
    EXPECT_EQ(sent[0].id, 2u);

    KFakeApiServer refusing(kDevices);
    refusing.answers = {{241, 3}};
    ConfigureApiPort(refusing.Up());
    const KRun refused = RunBoardCtl({"resetlink", "10002", "1"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.out, "ERRO\nvx9SendCommand returns 3\n");
}

}  // namespace
}  // namespace boardctl::test
