// The three switch tools, run in process against the switch simulator, and
// as programs on a veth pair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/switch/KSwitchSimulator.h"
#include "swmgr/swmgr_tools.h"
#include "tests/support/KChildProcess.h"

namespace {

using platform::sw::KSwitchSimulator;
using rozozi::test::KChildProcess;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the main functions of the switch tools in process and keeps the exit status and both output
// streams of a run here. Tools::Tool builds the argument vector, captures the output and calls the
// tool, while the fixture's simulator answers its requests. The simulator lives as long as the
// case, so later runs see the VLANs, registers and EEPROM words that earlier ones wrote, and
// several cases depend on that order. The last two cases start the dump tool as a real program
// instead.
struct ToolRun {
    int status;
    std::string out, err;
};

// Counts the places where piece begins. The search goes on one character after each find, so
// overlapping matches count too.
size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SWMGR_DEVICE");
        // Installed before a tool runs, because the tools open the switch themselves and would
        // otherwise go to a real veth0.
        marvell_set_transport(sim.Transport());
        // Hardware port 2 (label 0): link up, 100 Mbit/s, full duplex, PHY, GPHY.
        sim.Register(0x12, 0x00) = 0x1D04;
        // In 0x1004 bit 12 says PHY and the mode is 4, but bit 11, the link, is clear. With port 2
        // above, these are the hardware ports behind labels 0 to 3.
        for (uint32_t port : {0u, 1u, 3u})
            sim.Register(0x10 + port, 0x00) = 0x1004;  // PHY, link down
        sim.mibs[2][0] = 1536;
    }
    void TearDown() override {
        marvell_set_transport(nullptr);
        use_physical_port = false;
        EXPECT_THAT(sim.protocolErrors, ::testing::IsEmpty());
    }

    // Calls a tool as the shell would. main is a template parameter so that lambdas can stand in
    // for tools that take more than argc and argv. The words are taken by value: the tool gets
    // writable strings that last until it returns.
    template <typename Main>
    ToolRun Tool(Main main, const char* name, std::vector<std::string> words) {
        // A full path, as a real start may give; the usage texts are expected to show the bare
        // name. It has to be inserted before the pointers are collected, since growing the vector
        // moves the strings.
        words.insert(words.begin(), std::string("/usr/sbin/") + name);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        // argv ends with a null pointer that argc doesn't count.
        argv.push_back(nullptr);
        // A run with no-port-translation changes this flag for the whole process, and the next run
        // in the same case must start with translation on.
        use_physical_port = false;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = main(static_cast<int>(words.size()), argv.data());
        // Text still in the stdio buffer would be missing from the captured output.
        std::fflush(stdout);
        ToolRun run{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
        return run;
    }
    ToolRun Dump(std::vector<std::string> words) { return Tool(swmgr_dump_main, "swmgr-dump", words); }
    ToolRun Vlan(std::vector<std::string> words) { return Tool(swmgr_vlan_main, "swmgr-vlan", words); }

    KSwitchSimulator sim;
};

}  // namespace

// Wrong command lines end with 64, EX_USAGE of sysexits.h, and the message comes before the usage
// text on stdout, not stderr. "1" is read as a target device and refused as a value, whereas
// "bogus" isn't a number at all and gets a different message.
TEST_F(Tools, CommandLineRefusals) {
    const std::string dumpUsage =
        "PELMO Switch Dump tool. (rev: 33632)\n"
        "Usage: swmgr-dump {dev|devlist} [no-port-translation] [target-device]\n"
        "    no-port-translation  Do not translate portid to physical port\n"
        "    target-device        Wether the swtich is on an OBX server (0x00) or OBX server pro (0x11)\n";
    ToolRun run = Dump({});
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "ERROR: too few arguments.\n\n" + dumpUsage);
    run = Dump({"veth0", "1"});
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.out, HasSubstr("ERROR: Invalid target device 0x01\n\n"));
    run = Dump({"veth0", "bogus"});
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.out, HasSubstr("ERROR: Invalid argument bogus\n\n"));

    run = Tool([](int argc, char** argv) { return swmgr_monitor_main(argc, argv, 1); }, "swmgr-monitor", {});
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.out, ::testing::StartsWith("ERROR: too few arguments\n\nPELMO Switch Monitor tool."));

    for (const auto& words : std::vector<std::vector<std::string>>{{"veth0"}, {"veth0", "vlan"}}) {
        run = Vlan(words);
        EXPECT_EQ(run.status, 64);
        EXPECT_THAT(run.out, ::testing::StartsWith("ERROR: Too few arguments\n\nPELMO Switch VLAN management tool."));
    }
    run = Vlan({"veth0", "vlan", "set"});
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.out, HasSubstr("expecting {vid},{pid},{membership} for VLAN command set\n\n"));
}

TEST_F(Tools, TheDumpPrintsOneBlockPerLabelledPort) {
    ToolRun run = Dump({"veth0"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Labels 0 to 4 have a port on the default target. Target 0x11 has none for label 3, which
    // leaves four blocks, and without translation the hardware ports 0 to 6 give seven.
    EXPECT_EQ(Count(run.out, "PORT "), 5u);
    EXPECT_THAT(run.out, HasSubstr("PORT 0: LINK UP (100 Mbits - full-duplex), GPHY, pause: [ disabled, TX: no, RX: "
                                   "no ], FLOW CONTROL: [ FD_FLOW=0, HD_FLOW=0 ], PHY: yes\n"
                                   "\nIN:\tgood: 1536 (1.50 KiB), "));
    EXPECT_THAT(run.out, HasSubstr("PORT 1: LINK DOWN, GPHY, PHY: yes\n"));
    EXPECT_EQ(Count(Dump({"veth0", "0x11"}).out, "PORT "), 4u);
    run = Dump({"veth0", "no-port-translation"});
    EXPECT_EQ(Count(run.out, "PORT "), 7u);
    // The same port that was PORT 0 above: label 0 is hardware port 2.
    EXPECT_THAT(run.out, HasSubstr("PORT 2: LINK UP"));
    EXPECT_THAT(run.out, HasSubstr("PORT 6: LINK DOWN, GMII, PHY: no\n"));
}

TEST_F(Tools, VlanSetCreatesTheEntryAndSetsUpThePorts) {
    ToolRun run = Vlan({"veth0", "vlan", "set", "10,0,u"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "VLAN 10 created, port 0 assigned as UNTAGGED\n");
    // The untagged port gets VID 10 as its default VLAN, and its mode in bits 11-10 becomes 3.
    // Port 4 is set to mode 1 and joins the VLAN as a tagged member without being named on the
    // command line.
    EXPECT_EQ(sim.Register(0x12, 0x07) & 0x0FFF, 10);
    EXPECT_EQ((sim.Register(0x12, 0x08) >> 10) & 3, 3);
    EXPECT_EQ((sim.Register(0x14, 0x08) >> 10) & 3, 1);
    // Stops the case if the entry is missing, because the index operator below would quietly add
    // an empty one.
    ASSERT_EQ(sim.vtu.count(10), 1u);
    EXPECT_EQ(sim.vtu[10].ports0to3, 0x3133);  // hardware port 2 untagged
    EXPECT_EQ(sim.vtu[10].ports4to6, 0x332);   // port 4 tagged
    EXPECT_EQ(sim.vtu[10].data02 & 0x1F, 3);

    EXPECT_EQ(Vlan({"veth0", "vlan", "get", "10"}).out, "VLAN 10: MEMBERS: 0,U 4,T\n");
    // The VLAN from the first run is still in the simulator, so the second untagged assignment of
    // port 0 is refused.
    run = Vlan({"veth0", "vlan", "set", "10,0,u"});
    EXPECT_EQ(run.out, "There can be only one UNTAGGED membership per port. Port 0 is already UNTAGGED member of "
                       "VLAN 10.\n");
    EXPECT_EQ(run.status, 1);  // a failed command shows in the status
    // One command line can hold several commands. A failed one doesn't keep the following ones
    // from running, as the list after the bad VID shows.
    run = Vlan({"veth0", "vlan", "set", "1,0,u", "list"});
    EXPECT_EQ(run.out, "Invalid VID 1.\nVLAN 10: MEMBERS: 0,U 4,T\n");
    // Five commands fail in turn, each with a line of its own, and the status at the end is still
    // 1.
    run = Vlan({"veth0", "vlan", "set", "10,0,x", "get", "11", "set", "10,9,u", "assign", "10,4,u", "del", "10,4"});
    EXPECT_EQ(run.out,
              "Invalid membership, processing command \"set 10,0,x\".\n"
              "VLAN 11 not found.\n"
              "Invalid port 255.\n"
              "Port 4 is automatically configured by set command, use it instead.\n"
              "Cannot delete port 4 membership.\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(Tools, VlanAssignDelAndReset) {
    sim.Register(0x11, 0x00) = 0x1004;  // label 1 has its PHY
    ASSERT_EQ(Vlan({"veth0", "vlan", "set", "10,0,u", "assign", "10,1,t"}).status, 0);
    EXPECT_EQ(Vlan({"veth0", "vlan", "get", "10"}).out, "VLAN 10: MEMBERS: 0,U 1,T 4,T\n");
    // Another labelled port is still a member, so the entry is only rewritten. Once label 0 goes
    // as well, just port 4 would be left, and the whole VLAN is deleted.
    ToolRun run = Vlan({"veth0", "vlan", "del", "10,1"});
    EXPECT_EQ(run.out, "VLAN 10 updated.\n");
    run = Vlan({"veth0", "vlan", "del", "10,0"});
    EXPECT_EQ(run.out, "VLAN 10 deleted.\n");
    EXPECT_EQ(sim.vtu.count(10), 0u);
    // Removing the untagged membership also puts the port back to default VLAN 1 and mode 0.
    EXPECT_EQ(sim.Register(0x12, 0x07) & 0x0FFF, 1);
    EXPECT_EQ((sim.Register(0x12, 0x08) >> 10) & 3, 0);
    EXPECT_EQ((sim.Register(0x14, 0x08) >> 10) & 3, 0);  // the last VLAN went
    // The table is already empty at this point; a reset still succeeds.
    run = Vlan({"veth0", "vlan", "reset"});
    EXPECT_EQ(run.out, "All VLANs deleted.\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Tools, VisibilityOpenIsWrittenToRegistersAndEeprom) {
    ToolRun run = Vlan({"veth0", "visibility", "open"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "Changing ports visibility to OPEN\n.............. DONE\n");
    // Each pair is a port command and its data at the next address. 0x8026 holds the bit of port 0
    // shifted left by five, and 0x0076 has bits 1, 2, 4, 5 and 6, so port 0 reaches those ports
    // but not port 3. Port 3, at address 20, gets 0x0010: port 4 alone.
    const std::pair<int, std::pair<uint16_t, uint16_t>> words[] = {
        {14, {0x8026, 0x0076}}, {16, {0x8046, 0x0075}}, {20, {0x8106, 0x0010}}, {26, {0x8206, 0x006F}}};
    for (const auto& [address, pair] : words) {
        EXPECT_EQ(sim.eeprom[address], pair.first) << address;
        EXPECT_EQ(sim.eeprom[address + 1], pair.second) << address;
    }
    EXPECT_THAT(Vlan({"veth0", "visibility", "list"}).out, HasSubstr("Port 0 can access 1,2,4\n"));

    // The first argument is carried out although the two after it are wrong, and the status still
    // reports the failure. The list below shows the effect: port 0 no longer reaches 1.
    run = Vlan({"veth0", "visibility", "set", "0,1,r", "0,0,o", "1,2"});
    EXPECT_THAT(run.out, HasSubstr("Visibility between ports 0 and 1 set to RESTRICTED.\n"));
    EXPECT_THAT(run.out, HasSubstr("Frist and second port should be different.\n"));
    EXPECT_THAT(run.out, HasSubstr("Undefined mode, processing argument \"1,2\".\n"));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Vlan({"veth0", "visibility", "list"}).out, HasSubstr("Port 0 can access 2,4\n"));

    // The write check comes before the action, so even a plain list ends here, with 77, EX_NOPERM.
    sim.eepromWritable = false;
    run = Vlan({"veth0", "visibility", "list"});
    EXPECT_EQ(run.status, 77);
    EXPECT_EQ(run.out, "EEPROM write disabled, check board jumper 1 (J1)\n");
}

TEST_F(Tools, VisibilityOnAnotherSwitchDeviceBailsOut) {
    // Set after SetUp has cleared it. The tool opens the switch with device 1, and the refusal
    // comes from the visibility command, with 74, EX_IOERR.
    setenv("SWMGR_DEVICE", "0x01", 1);
    ToolRun run = Vlan({"veth0", "visibility", "open"});
    EXPECT_EQ(run.status, 74);
    EXPECT_EQ(run.out, "Changing ports visibility to OPEN\nInvalid switch core device 0x01, expected 0x00\n"
                       "Bail out due to error. (1) Operation not permitted.\n");
    unsetenv("SWMGR_DEVICE");
}

namespace {

// NextSecond takes no arguments, so it reaches the simulator through this pointer. It is valid
// only during the case that sets it.
KSwitchSimulator* monitored = nullptr;
// Counts the calls of NextSecond, which decides by it what the simulator does next; the case
// resets it before the run.
int pauses = 0;

// Between passes: 512 more octets in on label 0, then a switch that has
// gone quiet.
void NextSecond() {
    ++pauses;
    if (pauses == 1)
        monitored->mibs[2][0] = 1536 + 512;
    else
        monitored->silent = true;
}

}  // namespace

TEST_F(Tools, TheMonitorShowsTotalsAndTheAmountsOfEachPass) {
    monitored = &sim;
    pauses = 0;
    ToolRun run = Tool([](int argc, char** argv) { return swmgr_monitor_main(argc, argv, 5, NextSecond); },
                   "swmgr-monitor", {"veth0"});
    EXPECT_EQ(run.status, 70);
    // Two full passes and a third that printed its heading before the silent switch made it fail.
    // The limit of 5 given to the tool isn't reached; the failure ends it with 70, EX_SOFTWARE.
    EXPECT_EQ(Count(run.out, "port\tin (total)\tout (total)\tin/s     \tout/s\n"), 3u);
    // In the first pass the amount equals the total, as there are no earlier counters to subtract.
    EXPECT_THAT(run.out, HasSubstr("0\t  1.50 KiB\t  0.00 KiB\t  1.50 KiB\t  0.00 KiB\n"));
    // The total is now 2048 octets, and 2048 - 1536 = 512 is the 0.50 KiB of this pass.
    EXPECT_THAT(run.out, HasSubstr("0\t  2.00 KiB\t  0.00 KiB\t  0.50 KiB\t  0.00 KiB\n"));
    EXPECT_THAT(run.err, HasSubstr("FATAL: marvell_dump_mibs( sock, &(ports[p].current), hardware_port ) failed. "
                                   "(11) Resource temporarily unavailable.\n"));
}

TEST(SwmgrPrograms, TheDumpProgramRefusesAnEmptyCommandLine) {
    KChildProcess dump({std::string(PELMO_SWMGR_DIR) + "/swmgr-dump"});
    EXPECT_EQ(dump.Wait(), 64);
    EXPECT_THAT(dump.Out(), ::testing::StartsWith("ERROR: too few arguments.\n\n"));
}

TEST(SwmgrPrograms, TheDumpProgramReadsTheSimulatorOnAVethPair) {
    // The conditions are tried from left to right, so without root neither the namespace nor the
    // devices are attempted.
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 ||
        std::system("ip link add veth0 type veth peer name veth1 && ip link set veth0 up && ip link set veth1 up") != 0)
        GTEST_SKIP() << "no network namespace here (needs root)";
    // A child process inherits the namespace of its parent, so both programs must be started after
    // unshare to find the pair.
    KChildProcess sim({PELMO_SWITCHSIM, "veth1"});
    ASSERT_TRUE(sim.WaitForOutput("ready\n")) << sim.Err();
    KChildProcess dump({std::string(PELMO_SWMGR_DIR) + "/swmgr-dump", "veth0"});
    EXPECT_EQ(dump.Wait(), 0) << dump.Err();
    EXPECT_EQ(Count(dump.Out(), "PORT "), 5u);
    EXPECT_THAT(dump.Out(), HasSubstr("PORT 4: LINK DOWN, GMII, PHY: no\n"));
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0) << sim.Err();
}
