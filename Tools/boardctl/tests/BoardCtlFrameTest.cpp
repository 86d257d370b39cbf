// The frame of boardctl as a program: usage, argument errors, exit statuses,
// and the commands that only look at the host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tools/boardctl/KGlobals.h"
#include "Tools/boardctl/tests/KBoardCtlRun.h"
#include "tests/support/KFakeApiServer.h"

namespace boardctl::test {
namespace {

using rozozi::test::KFakeApiServer;

const char* const kUsage =
    "Usage: boardctl COMMAND [ARGUMENTS]\n\nWhere COMMAND can be:\n"
    "\tboarddump\n\t\tPrints a machine readable list of the boards in this system.\n\n"
    "\tconfig [-v] FILE YAML_PATH [VALUE]\n\t\tReads or changes a parameter value in a config "
    "file.\n\t\t-v\tToggle verbose output\n\t\tFILE\tThe file name (residing in the config "
    "directroy.\n\t\tYAML_PATH\tThe path inside the yaml file.\n\t\tVALUE\tThe new value for the "
    "selected config (optional)\n\n"
    "\tconfigdir\n\t\tPrints the directory where Pelmo API will read its configurations from.\n\n"
    "\tgetifaces\n\t\tGet all network interface address.\n\n"
    "\tmodulekeys SERIAL FOLDER\n\t\tMakes the service channel keys of a module.\n\t\tSERIAL is "
    "the module's serial number (its name in devices.yaml)\n\t\tFOLDER receives the module's "
    "half, to be copied onto the module\n\n"
    "\trawcmd DEVICE_ID INTF_ID COMMAND_STR\n\t\tSend a raw command to a device.\n\t\tDEVICE_ID "
    "is the serial number\n\t\tINTF_ID is the interface identifier\n\t\tCOMMAND_STR is the hex "
    "encoded command to send\n\n\n"
    "\treload\n\t\tSignals Pelmo API to reload its Logging configuration.\n\n"
    "\tresetallmodules\n\t\tSignals all configured modules to reboot.\n\n"
    "\tresetlink DEVICE_ID LINK_ID\n\t\tSends a command to reset the specified "
    "link.\n\t\tDEVICE_ID "
    "is the device index or serial number\n\t\tLINK_ID is the link index in the device\n\n"
    "\tresetmodule MODULE_IDENTIFIER\n\t\tSignals a module to reboot.\n\t\tMODULE_IDENTIFIER is "
    "the IP address of the OBX module.\n\n"
    "\tsendcommand DEVICE_ID CHANNEL_ID COMMAND_ID [PARAMS...]\n\t\tSend a command to the "
    "specified Device and Channel.\n\t\tDEVICE_ID is the device serial number\n\t\tCHANNEL_ID is "
    "the channel index in the device\n\t\tCOMMAND_ID is the command to send(integer)\n\t\tPARAMS "
    "are the string parameters to send\n\n"
    "\tvx9reload\n\t\tSignals Pelmo API to reload its entire configuration.\n\n";

const char* const kResetLinkHelp =
    "\tresetlink DEVICE_ID LINK_ID\n\t\tSends a command to reset the specified "
    "link.\n\t\tDEVICE_ID "
    "is the device index or serial number\n\t\tLINK_ID is the link index in the device";

TEST(BoardCtlFrameTest, NoCommandOrAnUnknownOneShowsTheUsageInNameOrderAndExits1) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"Reload"}, {"nosuch", "1"}, {""}}) {
        const KRun run = RunBoardCtl(arguments);
        EXPECT_EQ(run.status, 1) << testing::PrintToString(arguments);
        EXPECT_EQ(run.out, kUsage) << testing::PrintToString(arguments);
        EXPECT_EQ(run.err, "");
    }
}

TEST(BoardCtlFrameTest, BadArgumentsOfAKnownCommandGoToStandardErrorWithItsHelp) {
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    KFakeApiServer server({});
    ConfigureApiPort(server.Up());
    for (const Case& c :
         {Case{{"resetlink", "5"}, "Too few arguments"}, Case{{"resetlink"}, "Too few arguments"},
          Case{{"resetlink", "abc", "1"}, "Invalid parameters, check usage"},
          Case{{"resetlink", "1", "-2"}, "Invalid parameters, check usage"},
          Case{{"resetlink", "", "1"}, "Invalid parameters, check usage"}}) {
        const KRun run = RunBoardCtl(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments.back();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  std::string("Invalid parameters: ") + c.reason + "\n" + kResetLinkHelp + "\n\n");
    }
    EXPECT_TRUE(server.RemoteIds().empty()) << "refused before the client starts";
}

TEST(BoardCtlFrameTest, ConfigdirPrintsTheConfigurationFolderWithoutContactingTheApi) {
    KFakeApiServer server({});
    ConfigureApiPort(server.Up());
    const KRun run = RunBoardCtl({"configdir", "ignored"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, KTestEnvironment::Get().WorkDir() + "/config");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(server.RemoteIds().empty());
}

// A command of the test's own in the registry.
class KTestCommand : public KHelperFunction {
public:
    explicit KTestCommand(const char* name) : KHelperFunction(name) {}
    int Execute(KArgIterator, KArgIterator) override { return 0; }
};

TEST(BoardCtlFrameTest, ANameRegisteredTwiceIsRefusedAndTheFirstStays) {
    KTestCommand first("zz-test");
    try {
        KTestCommand second("zz-test");
        FAIL() << "a second command of the same name was registered";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "There is already a function registered with the same name.");
    }
    EXPECT_EQ(KGlobals::Instance().Find("zz-test"), &first);
    EXPECT_EQ(KGlobals::Instance().Find("ZZ-test"), nullptr) << "names keep their case";
}

}  // namespace
}  // namespace boardctl::test
