/*
 * Checks how kernel modules are loaded by command, and how the FPGA bridge moves bytes over the
 * serial audio port driver. The first fixture compares recorded commands and log lines; the second
 * runs the driver's core in process against a simulated chip, with a far end that answers in
 * complement. A transfer goes from FpgaBridge through the static handle KMcaspBridge::bridge to
 * the driver, which is loaded and opened on first use. That handle also remembers the states not
 * opened, closed and failed, so the second fixture sets it back before and after a test.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>

#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/KernelModules.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The FPGA's side of the control port: each byte answered two byte times
// later with its complement.
std::function<uint8_t(uint8_t)> FpgaFarEnd() {
    // Two zeros make the delay: sending 12 34 AB 00 00 returns 00 00 ED CB 54. The queue is shared
    // by pointer because a std::function may be copied, and the copies must go on with one delay
    // line.
    auto line = std::make_shared<std::deque<uint8_t>>(2, 0);
    return [line](uint8_t sent) {
        line->push_back(uint8_t(~sent));
        const uint8_t out = line->front();
        line->pop_front();
        return out;
    };
}

class KernelModulesTest : public KBoardTest {
protected:
    KernelModulesTest() { logStart = LogStartAfterHeldLines(); }
    std::vector<KBoardLine> Traced() const {
        std::vector<KBoardLine> lines;
        // Trace lines are held back by the log writer and would be absent without the flush.
        FlushLog();
        for (const KBoardLine& line : NewLines())
            if (line.text.find("module '") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(KernelModulesTest, ADriverIsUnloadedThenLoadedAndItsNodesMade) {
    EXPECT_TRUE(LoadKernelModule("pelmo_am17_gpio.ko", "kgpio", 241, 1));
    EXPECT_TRUE(LoadKernelModule("pelmo_am17_mcaspol.ko", "kmcasp", 245, 2));
    // With no module name the rmmod and insmod steps are left out and just the node is made.
    EXPECT_TRUE(LoadKernelModule(nullptr, "kpol", 242, 1));
    // A single node takes the bare device name, while two take the suffixes 0 and 1, which are
    // also their minor numbers.
    EXPECT_EQ(system.Journal(),
              (Lines{"run rmmod pelmo_am17_gpio.ko", "run insmod pelmo_am17_gpio.ko",
                     "run mknod /dev/kgpio c 241 0", "run rmmod pelmo_am17_mcaspol.ko",
                     "run insmod pelmo_am17_mcaspol.ko", "run mknod /dev/kmcasp0 c 245 0",
                     "run mknod /dev/kmcasp1 c 245 1", "run mknod /dev/kpol c 242 0"}));
    if (Monitor::MonitorLogger.IsActive(klTrace)) {
        EXPECT_EQ(
            Traced(),
            (std::vector<KBoardLine>{
                {'T', "|D0| Unloading module 'pelmo_am17_gpio.ko'..."},
                {'T', "|D0| Loading module 'pelmo_am17_gpio.ko' for device 'kgpio'..."},
                {'T', "|D0| Unloading module 'pelmo_am17_mcaspol.ko'..."},
                {'T', "|D0| Loading module 'pelmo_am17_mcaspol.ko' for device 'kmcasp'..."}}));
    }
    EXPECT_TRUE(NewTexts().empty());
}

TEST_F(KernelModulesTest, AFailedInsmodOrMknodFailsTheLoad) {
    // Gives the commands a failing status. The expected log has no line for the rmmod, whose
    // failure is normal when nothing is loaded, and it shows that mknod is still tried after the
    // failed insmod.
    system.runStatus = 1;
    EXPECT_FALSE(LoadKernelModule("pelmo_am17_gpio.ko", "kgpio", 241, 1));
    EXPECT_EQ(NewTexts(), (Lines{"command 'insmod pelmo_am17_gpio.ko 2>&-' failed with status 1",
                                 "command 'mknod /dev/kgpio c 241 0' failed with status 1"}));
    // A node that is there already stays in use.
    std::filesystem::create_directories(system.Root() + "/dev");
    std::ofstream(system.Root() + "/dev/kaemecu").put('\n');
    // runStatus is still 1 here, so the existing file alone turns the result into success.
    EXPECT_TRUE(LoadKernelModule(nullptr, "kaemecu", 244, 1));
    std::filesystem::remove(system.Root() + "/dev/kaemecu");
    EXPECT_FALSE(UnloadKernelModule("pelmo_am17_gpio.ko"));
}

TEST_F(KernelModulesTest, AShellLineBecomesItsArgumentVector) {
    EXPECT_EQ(RunModuleCommand("rm /dev/kmcasp0 2>&-"), 0);
    // A blank line runs nothing, as the journal below shows, and gives 127, the shell's status for
    // a command not found. The redirection in the line before is dropped, not passed on as an
    // argument.
    EXPECT_EQ(RunModuleCommand("  "), 127);
    EXPECT_EQ(system.Journal(), (Lines{"run rm /dev/kmcasp0"}));
}

class KMcaspBridgeTest : public KBoardTest {
protected:
    KMcaspBridgeTest() : modules(rozozi::test::KTestEnvironment::Get().ModuleRoot(), &TestClock()) {
        soc::KSoc::Get().Reset();
        soc::KSoc::Get().mcasp.controlFarEnd = FpgaFarEnd();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        logStart = LogStartAfterHeldLines();
    }
    ~KMcaspBridgeTest() override {
        // Closing here, in the destructor's body, lets the unload commands reach modules and nodes
        // while they still exist. Close leaves the state Closed, hence the reset after it.
        KMcaspBridge::Close();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
    }
    // Returns the new log lines whose message starts with prefix, without padding and label: "
    // |D0| Tx> 0ABCFF" gives "Tx> 0ABCFF" for the prefix "Tx> ". The 5 is the length of "|D0| ".
    std::vector<std::string> FpgaLines(const std::string& prefix) const {
        std::vector<std::string> texts;
        FlushLog();
        for (const KBoardLine& line : NewLines()) {
            // The FPGA logger's label is padded.
            const std::string text = line.text.substr(line.text.find_first_not_of(' '));
            if (text.rfind("|D0| " + prefix, 0) == 0)
                texts.push_back(text.substr(5));
        }
        return texts;
    }

    KSocModuleSystem modules;
    KSocDeviceNodes nodes;
};

TEST_F(KMcaspBridgeTest, TheFirstTransferLoadsTheDriverAndOpensTheControlPort) {
    const Bytes send = {0x12, 0x34, 0xAB};
    Bytes reply(3);
    EXPECT_EQ(FpgaBridge::Transfer(3, send.data(), reply.data(), false), FpgaBridge::Success);
    EXPECT_EQ(reply, (Bytes{0xED, 0xCB, 0x54})) << "the FPGA's answer two byte times later";
    // Two zero bytes follow the data to clock out the delayed answer; the first two bytes received
    // are dropped, so reply starts with ED, the complement of 12.
    EXPECT_EQ(soc::KSoc::Get().mcasp.Sent(0), (Bytes{0x12, 0x34, 0xAB, 0, 0}));
    EXPECT_EQ(
        modules.Journal(),
        (Lines{"run rmmod pelmo_am17_mcaspol.ko 2>&-", "run insmod pelmo_am17_mcaspol.ko 2>&-",
               "run mknod /dev/kmcasp0 c 245 0 2>&-", "run mknod /dev/kmcasp1 c 245 1 2>&-"}));
    EXPECT_GE(KMcaspBridge::bridge, 0);
    // Later transfers use the open port.
    EXPECT_EQ(FpgaBridge::Transfer(3, send.data(), nullptr, false), FpgaBridge::Success);
    EXPECT_EQ(nodes.opens, 1);
}

TEST_F(KMcaspBridgeTest, AfterCloseTheNextTransferReloadsAndReopens) {
    const Bytes send = {1};
    ASSERT_EQ(FpgaBridge::Transfer(1, send.data(), nullptr, false), FpgaBridge::Success);
    KMcaspBridge::Close();
    EXPECT_EQ(KMcaspBridge::bridge, KMcaspBridge::Closed);
    EXPECT_FALSE(modules.loaded);
    const Lines journal = modules.Journal();
    // The nodes go before the module that serves them.
    EXPECT_EQ(Lines(journal.end() - 3, journal.end()),
              (Lines{"run rm /dev/kmcasp0 2>&-", "run rm /dev/kmcasp1 2>&-",
                     "run rmmod pelmo_am17_mcaspol.ko 2>&-"}));
    modules.ClearJournal();
    Bytes reply(1);
    ASSERT_EQ(FpgaBridge::Transfer(1, send.data(), reply.data(), false), FpgaBridge::Success);
    EXPECT_EQ(nodes.opens, 2);
    // Four commands: rmmod, insmod and one mknod for each of the two nodes.
    EXPECT_EQ(modules.Journal().size(), 4u);
    KMcaspBridge::Close();
    KMcaspBridge::Close();  // not open: nothing
}

TEST_F(KMcaspBridgeTest, AFailedOpenIsFatalAndFinal) {
    HardwareInit::NeverReboot = true;
    // insmod now fails, so the open finds no driver behind the node. With NeverReboot set, the
    // fatal error arrives here as an exception.
    modules.refuseLoad = true;
    const Bytes send = {1};
    EXPECT_THROW(FpgaBridge::Transfer(1, send.data(), nullptr, false),
                 KTemplateException<KRivizEmbeddedError>);
    EXPECT_EQ(KMcaspBridge::bridge, KMcaspBridge::OpenFailed);
    const Lines texts = NewTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "unable to open /dev/kmcasp0: No such device");
    // No later transfer tries again.
    modules.refuseLoad = false;
    modules.ClearJournal();
    // The second transfer does not throw: it goes on with the invalid handle, and the request
    // itself fails. The load would succeed by now, so the empty journal proves that it was not
    // attempted.
    EXPECT_EQ(FpgaBridge::Transfer(1, send.data(), nullptr, false), FpgaBridge::TransferDataError);
    EXPECT_TRUE(modules.Journal().empty());
    EXPECT_EQ(NewTexts().back(), "KMCASP_BURST_RW error: Bad file descriptor");
    EXPECT_EQ(FpgaLines("<transfer"), (Lines{"<transfer error>"}));
}

TEST_F(KMcaspBridgeTest, ARefusedBurstIsLoggedWithTheSystemErrorText) {
    const Bytes big(2047, 0);
    EXPECT_EQ(FpgaBridge::Transfer(2047, big.data(), nullptr, false), FpgaBridge::TransferDataError)
        << "2047 bytes and the delay of 2 pass 2048";
    EXPECT_EQ(NewTexts().back(), "KMCASP_BURST_RW error: Invalid argument");
    // 2046 data bytes and the 2 delay bytes make exactly 2048, the longest burst accepted.
    EXPECT_EQ(FpgaBridge::Transfer(2046, big.data(), nullptr, false), FpgaBridge::Success);
}

TEST_F(KMcaspBridgeTest, AVectorTransferScattersTheReplies) {
    const Bytes a = {0x01, 0x02}, b = {0x03}, c = {0x04, 0x05};
    Bytes replyA(2), replyC(2);
    KMcaspVectorRecord vectors[3] = {
        {a.data(), replyA.data(), 2}, {b.data(), nullptr, 1}, {c.data(), replyC.data(), 2}};
    EXPECT_EQ(FpgaBridge::TransferVector(vectors, 3, true), FpgaBridge::Success);
    // The pieces travel as one burst, 01 02 03 04 05, answered by FE FD FC FB FA. The middle piece
    // has no reply buffer, so its FC is discarded but still takes up its place, and replyC starts
    // at FB.
    EXPECT_EQ(replyA, (Bytes{0xFE, 0xFD}));
    EXPECT_EQ(replyC, (Bytes{0xFB, 0xFA}));
    if (FpgaBridge::trace.logger->IsActive(klTrace)) {
        EXPECT_EQ(FpgaLines("Tx> ").size() + FpgaLines("Rx< ").size(), 2u);
    }
    const Bytes big(3000, 0);
    vectors[1] = {big.data(), nullptr, 3000};
    EXPECT_EQ(FpgaBridge::TransferVector(vectors, 3, false), FpgaBridge::TransferDataError);
    // The vector request logs the bare error number, 22 for EINVAL, where the plain burst logs the
    // system's text.
    EXPECT_EQ(NewTexts().back(), "KMCASP_BURST_VECTOR_RW error: 22");
}

TEST_F(KMcaspBridgeTest, TracesShowTheBytesInUpperCaseHex) {
    if (!FpgaBridge::trace.logger->IsActive(klTrace))
        GTEST_SKIP() << "the FPGA logger's Trace level is filtered out here";
    const Bytes send = {0x0A, 0xBC, 0xFF};
    Bytes reply(3);
    ASSERT_EQ(FpgaBridge::Transfer(3, send.data(), reply.data(), true), FpgaBridge::Success);
    ASSERT_EQ(FpgaBridge::Transfer(3, send.data(), nullptr, true), FpgaBridge::Success);
    ASSERT_EQ(FpgaBridge::Transfer(3, send.data(), reply.data(), false), FpgaBridge::Success);
    EXPECT_EQ(FpgaLines("Tx> "), (Lines{"Tx> 0ABCFF", "Tx> 0ABCFF"}));
    // Of the three transfers, the second has no reply buffer and the third has tracing off, so a
    // single Rx line remains.
    EXPECT_EQ(FpgaLines("Rx< "), (Lines{"Rx< F54300"}));
    // Vectors: the pieces that have a buffer, joined in order.
    const Bytes a = {0x11}, b = {0x22, 0x33};
    Bytes replyB(2);
    KMcaspVectorRecord vectors[2] = {{a.data(), nullptr, 1}, {b.data(), replyB.data(), 2}};
    ASSERT_EQ(FpgaBridge::TransferVector(vectors, 2, true), FpgaBridge::Success);
    EXPECT_EQ(FpgaLines("Tx> ").back(), "Tx> 112233");
    EXPECT_EQ(FpgaLines("Rx< ").back(), "Rx< DDCC") << "the reply of the second piece";
}

TEST_F(KMcaspBridgeTest, AGpioTransferClocksTheBytesOut) {
    const Bytes bits = {0xC3, 0x5A};
    // No transfer came first, so asking for the handle has to open the port. The result is 1 for
    // success and 0 for failure, unlike the codes of FpgaBridge::Transfer.
    ASSERT_EQ(KMcaspBridge::GpioTransfer(*McaspDeviceHandle(), 2, bits.data()), 1);
    EXPECT_EQ(soc::KSoc::Get().mcasp.GpioBytes(0), bits);
    const Bytes big(2049, 0);
    EXPECT_EQ(KMcaspBridge::GpioTransfer(*McaspDeviceHandle(), 2049, big.data()), 0);
    EXPECT_EQ(NewTexts().back(), "KMCASP_GPIO_RW error: Invalid argument");
}

}  // namespace
}  // namespace board::test
