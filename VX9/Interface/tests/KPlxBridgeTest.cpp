#include <gtest/gtest.h>

#include <algorithm>

#include "ROzozi/KClock.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/Interface/KPlxBridge.h"
#include "VX9/Interface/tests/KPlxTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "libbdi/tests/VpdImages.h"
#include "tests/support/KTestClock.h"

using namespace plxtest;
using namespace plxdrv;

namespace {

// Logging ends with the last logger of the process; this one outlives every test.
KLogger keepLogging(klsVX9, -1, "TEST", "plxtest");

class KPlxBridgeTest : public KPlxFixture {
protected:
    ~KPlxBridgeTest() override { VPDLib = nullptr; }

    // Discovers the boards added so far; a device of the first found one.
    KWindowBoard& Discover() {
        bridge.StartInitialization();
        EXPECT_EQ(bridge.GetErrorText(), "");
        EXPECT_FALSE(bridge.Boards().empty());
        const KBoardInitRecord& record = bridge.Boards().front();
        device = std::make_unique<KWindowBoard>(record.handle, record.kind);
        return *device;
    }
    KPlxContext& Context(int interface) {
        made[interface] = bridge.CreateContext(device.get(), interface);
        return dynamic_cast<KPlxContext&>(*made[interface]);
    }
    KPlxBridge bridge;
    std::unique_ptr<KWindowBoard> device;
    std::unique_ptr<KBridgeContext> made[2];
};

}  // namespace

TEST_F(KPlxBridgeTest, DiscoveryTakesEachBoardOfTheBoardDeviceIdsOnce) {
    driver.AddBoard(Pci9030(0, 1, 1));
    KSimulatedPlxBoard foreign = Pci9030(1, 1, 2);
    foreign.device = 0x9999;
    driver.AddBoard(foreign);
    driver.AddBoard(Pex8311(0, 2, 1));
    driver.AddBoard(Pci9030(2, 1, 1));  // the same location again
    bridge.StartInitialization();
    EXPECT_EQ(bridge.GetErrorText(), "");
    ASSERT_EQ(bridge.Boards().size(), 2u);
    EXPECT_EQ(bridge.Boards()[0].kind, KVPD_PCI9030);
    EXPECT_EQ(bridge.Boards()[0].location, 1u);
    EXPECT_EQ(bridge.Boards()[0].slot, 1);
    EXPECT_EQ(bridge.Boards()[1].kind, KVPD_PEX8311);
    EXPECT_EQ(bridge.Boards()[1].location, 2u);
    // A board a device took stays open; the others are closed.
    bridge.Boards()[1].used = true;
    auto* kept = static_cast<KPlxBoardHandle*>(bridge.Boards()[1].handle);
    bridge.FinishInitialization();
    EXPECT_TRUE(bridge.Boards().empty());
    EXPECT_EQ(KPlxAPI::Boards[0].handle, -1);
    EXPECT_TRUE(kept->open);
    EXPECT_NE(KPlxAPI::Boards[kept->object.ApiIndex].handle, -1);
}

TEST_F(KPlxBridgeTest, TheBoardAddressAdvancesByHalfTheLengthInDataMemoryAndByOneOtherwise) {
    driver.AddBoard(Pci9030(0));
    Discover();
    KPlxContext& context = Context(0);
    EXPECT_EQ(context.bar, 2);
    EXPECT_EQ(context.dataStart, 0x800u);
    EXPECT_EQ(context.dataEnd, 0x840u);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        int address;
        int length;
        int after;
    };
    for (const Row& row : {Row{0x4010, 8, 0x4014}, Row{0x0010, 8, 0x0011}, Row{0x4020, 2, 0x4021}}) {
        ASSERT_TRUE(bridge.WriteBuffer(&context, row.address, bytes, row.length));
        EXPECT_EQ(context.address, row.after) << std::hex << row.address;
        EXPECT_EQ(context.dataOffset, 0x800u + row.length);
    }
    bridge.WriteBuffer16(&context, 0x4030, 0xA1B2);
    EXPECT_EQ(context.address, 0x4031);
    EXPECT_EQ(context.dataOffset, 0x802u);
    // The DSP's data memory holds the words where the addresses said.
    const auto& port = driver.Board(0).ports[0];
    EXPECT_EQ(port.Words(0x4010, 4), (std::vector<uint16_t>{0x0201, 0x0403, 0x0605, 0x0807}));
    EXPECT_EQ(port.Words(0x4030, 1), (std::vector<uint16_t>{0xB2A1}));  // high byte first
    EXPECT_EQ(bridge.ReadBuffer16(&context, 0x4030), 0xA1B2);
    uint8_t back[8] = {};
    ASSERT_TRUE(bridge.ReadBuffer(&context, 0x0010, back, 8));
    EXPECT_TRUE(std::equal(bytes, bytes + 8, back));
}

TEST_F(KPlxBridgeTest, AContinuedAccessSelectsTheAddressAgainOnlyWhenTheWindowIsFull) {
    driver.AddBoard(Pci9030(0));
    Discover();
    KPlxContext& context = Context(1);
    EXPECT_EQ(context.bar, 3);
    std::vector<uint8_t> block(0x20, 0x5A);
    ASSERT_TRUE(bridge.WriteBuffer(&context, 0x4000, block.data(), 0x20));
    driver.ClearRequests();
    ASSERT_TRUE(bridge.WriteBuffer(&context, -1, block.data(), 0x20));  // fits the window
    ASSERT_EQ(Seen(kprBarWrite).size(), 1u);
    EXPECT_EQ(Seen(kprBarWrite)[0].words[4], 0x820u);
    EXPECT_EQ(context.address, 0x4020);
    driver.ClearRequests();
    ASSERT_TRUE(bridge.WriteBuffer(&context, -1, block.data(), 0x20));  // would pass its end
    const auto writes = Seen(kprBarWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].words[4], 0u);  // the address register first
    EXPECT_EQ(writes[1].words[4], 0x800u);
    EXPECT_EQ(driver.Board(0).ports[1].address, 0x4020);
    EXPECT_EQ(context.address, 0x4030);
    EXPECT_EQ(driver.Board(0).ports[1].Words(0x402F, 2), (std::vector<uint16_t>{0x5A5A, 0}));
}

TEST_F(KPlxBridgeTest, WindowFailuresThrowWithTheDriversStatusAndAnEmptyAccessIsRefused) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pci9030(0));
    Discover();
    KPlxContext& context = Context(0);
    uint8_t bytes[4] = {};
    EXPECT_FALSE(bridge.WriteBuffer(&context, 0x4000, bytes, 0));
    EXPECT_EQ(bridge.GetErrorText(), "Null write buffer.");
    EXPECT_FALSE(bridge.ReadBuffer(&context, 0x4000, bytes, 0));
    EXPECT_EQ(bridge.GetErrorText(), "Null read buffer.");
    board.failing.insert(kprBarWrite);
    try {
        bridge.WriteBuffer(&context, 0x4000, bytes, 4);
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Error [ 1 ] while writing address.");
    }
    board.failing = {kprBarRead};
    try {
        bridge.ReadBuffer(&context, -1, bytes, 4);
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Error [ 1 ] while reading buffer.");
    }
    try {
        bridge.ReadBuffer16(&context, -1);
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Error [ 1 ] while reading data.");
    }
    KBridgeContext foreign;
    EXPECT_THROW(bridge.SetAddr(&foreign, 0), KBaseException);
}

TEST_F(KPlxBridgeTest, APex8311MovesBlocksByDmaAtEachInterfacesLocalBase) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pex8311(0));
    Discover();
    bridge.InitializeDevice(device.get());
    EXPECT_TRUE(board.dmaOpen[0] && board.dmaOpen[1]);
    EXPECT_EQ(board.dmaMode[0], 0x00020019u);
    EXPECT_TRUE(board.interruptsEnabled);
    KPlxContext& first = Context(0);
    KPlxContext& second = Context(1);
    EXPECT_EQ(first.dmaBase, 0);
    EXPECT_EQ(second.dmaBase, 0x8000);
    EXPECT_EQ(second.addressRegister, 0x10000u);
    EXPECT_EQ(second.notify.Source, KPlxAPI::Iop2Interrupt);
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(bridge.WriteBuffer(&second, 0x4100, bytes, 4));
    EXPECT_EQ(board.ports[1].Words(0x4100, 2), (std::vector<uint16_t>{0x2211, 0x4433}));
    EXPECT_TRUE(board.ports[0].data.empty());
    ASSERT_EQ(Seen(kprDmaTransfer).size(), 1u);
    EXPECT_EQ(Seen(kprDmaTransfer)[0].words[4], 0x8000u);  // board address: base + window start
    EXPECT_FALSE(bridge.BootOnInterrupt(&second));
}

TEST_F(KPlxBridgeTest, APex8311WhoseRegisterCannotBeReadWorksWithoutDma) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pex8311(0));
    Discover();
    board.failing.insert(kprRegisterRead);
    KPlxContext& context = Context(0);
    EXPECT_EQ(context.dmaBase, -1);
    const auto lines = rozozi::test::LogLines("vx9");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("PLX could not initialize at full speed! [CreateContext|0]") !=
               std::string::npos;
    }));
    const uint8_t bytes[2] = {1, 2};
    ASSERT_TRUE(bridge.WriteBuffer(&context, 0x4000, bytes, 2));
    EXPECT_TRUE(Seen(kprDmaTransfer).empty());
    EXPECT_EQ(board.ports[0].Words(0x4000, 1), (std::vector<uint16_t>{0x0201}));
    EXPECT_EQ(bridge.CreateContext(device.get(), 2), nullptr);
}

TEST_F(KPlxBridgeTest, InterruptWaitsByChip) {
    KSimulatedPlxBoard& pci = driver.AddBoard(Pci9030(0, 1, 1));
    driver.AddBoard(Pex8311(0, 2, 1));
    Discover();
    KPlxContext& context = Context(0);
    EXPECT_TRUE(bridge.BootOnInterrupt(&context));
    driver.Raise(pci, KPlxAPI::Iop1Interrupt);
    EXPECT_EQ(bridge.WaitIntr(&context, 5000), 0);
    EXPECT_EQ(bridge.WaitIntr(&context, 1), 2);
    pci.failing.insert(kprInterruptWait);
    EXPECT_EQ(bridge.WaitIntr(&context, 1), 1);

    KWindowBoard pex(bridge.Boards()[1].handle, KVPD_PEX8311);
    auto pexContext = bridge.CreateContext(&pex, 0);
    rozozi::test::KSkippingClock clock;
    rozozi::KClock::Install(&clock);
    const int answer = bridge.WaitIntr(pexContext.get(), 5000);
    rozozi::KClock::Install(nullptr);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(clock.now, 750u);
}

TEST_F(KPlxBridgeTest, ResetReadsTheWindowWidthAndSetsThePci9030Timing) {
    KSimulatedPlxBoard& pci = driver.AddBoard(Pci9030(0, 1, 1));
    KSimulatedPlxBoard& pex = driver.AddBoard(Pex8311(0, 2, 1));
    bridge.StartInitialization();
    KBoardHandle first = bridge.Boards()[0].handle;
    KBoardHandle second = bridge.Boards()[1].handle;
    pci.registers[0x30] = 0x10;
    pci.registers[0x50] = 0x1;
    ASSERT_TRUE(bridge.Reset(first, true));
    EXPECT_EQ(pci.resets, 1);
    EXPECT_EQ(bridge.GetMemoryWindowWidth(), 16);
    EXPECT_EQ(pci.registers[0x34], 0x02000010u);
    EXPECT_EQ(pci.registers[0x50], 0x80028001u);
    struct Row {
        uint32_t value;
        int width;
    };
    for (const Row& row : {Row{0, 64}, Row{0x20u << 9, 32}, Row{0xFFFFFFFF, 60}}) {
        pex.registers[0x18] = row.value;
        ASSERT_TRUE(bridge.Reset(second, false));
        EXPECT_EQ(bridge.GetMemoryWindowWidth(), row.width) << row.value;
    }
    EXPECT_EQ(pex.resets, 0);
    pci.failing.insert(kprRegisterWrite);
    EXPECT_FALSE(bridge.Reset(first, false));
    EXPECT_EQ(bridge.GetErrorText(), "Could not setup the PCI interface properly.");
}

TEST_F(KPlxBridgeTest, StoppingAPex8311EndsARunningTransferBeforeItsChannelCloses) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pex8311(0));
    Discover();
    bridge.InitializeDevice(device.get());
    board.dmaCloseRefusals[1] = 1;
    rozozi::test::KSkippingClock clock;
    rozozi::KClock::Install(&clock);
    bridge.StopDevice(device->GetBoardHandle(), true);
    rozozi::KClock::Install(nullptr);
    EXPECT_FALSE(board.dmaOpen[0] || board.dmaOpen[1]);
    ASSERT_EQ(Seen(kprDmaControl).size(), 1u);
    EXPECT_EQ(Seen(kprDmaControl)[0].words, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(clock.now, 100u);
    EXPECT_EQ(board.resets, 1);
    EXPECT_EQ(driver.OpenCount(), 0);
    EXPECT_FALSE(static_cast<KPlxBoardHandle*>(device->GetBoardHandle())->open);
}

TEST_F(KPlxBridgeTest, TheIdentificationImageIsReadWordByWordFromTheEeprom) {
    BDILib library(VX9_BDI_SO);
    VPDLib = &library;
    vpdtest::Fields fields = vpdtest::SampleFields();
    fields[3] = 0x39;  // serial 0x3039 = 12345
    fields[4] = 0x30;
    const std::vector<uint8_t> image = vpdtest::Image(KVPD_PCI9030, fields);
    KSimulatedPlxBoard board = Pci9030(0);
    board.SetVpd(image);
    driver.AddBoard(board);
    Discover();
    KVPD_Device_Type kind = KVPD_USB_BOARD;
    int length = 0;
    const uint8_t* read = bridge.StartDeviceVPD(&kind, bridge.Boards()[0].handle, &length);
    EXPECT_EQ(kind, KVPD_PCI9030);
    ASSERT_EQ(length, 256);
    EXPECT_EQ(std::vector<uint8_t>(read, read + length), image);
    EXPECT_EQ(bridge.GetSerialNumber(kind, read), 12345);
    EXPECT_EQ(bridge.GetDeviceType(kind, read), 3);
    driver.Board(0).failing.insert(kprEepromRead);
    EXPECT_THROW(bridge.StartDeviceVPD(&kind, bridge.Boards()[0].handle, &length), KBaseException);
}

TEST_F(KPlxBridgeTest, LedsFollowTheirRegisterBitsByChip) {
    KSimulatedPlxBoard& pci = driver.AddBoard(Pci9030(0, 1, 1));
    KSimulatedPlxBoard& pex = driver.AddBoard(Pex8311(0, 2, 1));
    Discover();
    KWindowBoard pexDevice(bridge.Boards()[1].handle, KVPD_PEX8311);
    pci.pciRegisters[0x48] = 0x00080000;
    pci.registers[0x54] = 0x00100000;
    bridge.SetLedState(device.get(), 0, klsOn);  // lit when clear
    EXPECT_EQ(pci.pciRegisters[0x48], 0u);
    bridge.SetLedState(device.get(), 1, klsOn);  // lit when set
    EXPECT_EQ(pci.registers[0x54], 0x00100800u);
    bridge.SetLedState(device.get(), 3, klsToggle);
    EXPECT_EQ(pci.registers[0x54], 0x00000800u);
    bridge.SetLedState(device.get(), 3, klsToggle);
    EXPECT_EQ(pci.registers[0x54], 0x00100800u);
    bridge.SetLedState(device.get(), 2, klsOff);
    EXPECT_EQ(pci.registers[0x54], 0x00100800u);
    bridge.SetLedState(&pexDevice, 0, klsOff);
    EXPECT_EQ(pex.registers[0x6C], 0x00010000u);
    bridge.SetLedState(&pexDevice, 1, klsOn);  // no such LED
    EXPECT_EQ(Seen(kprRegisterWrite).size(), 5u);
}

TEST(KPlxBridgeAlign, WordsAreSwappedByMode) {
    KPlxBridge bridge;
    struct Row {
        int mode;
        std::vector<uint8_t> after;
    };
    for (const Row& row : {Row{1, {2, 1, 4, 3, 6, 5, 8, 7}}, Row{2, {1, 2, 4, 3, 5, 6, 8, 7}},
                           Row{0, {1, 2, 3, 4, 5, 6, 7, 8}}}) {
        std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
        bridge.RealignBuffer(bytes.data(), 8, row.mode);
        EXPECT_EQ(bytes, row.after) << row.mode;
    }
}
