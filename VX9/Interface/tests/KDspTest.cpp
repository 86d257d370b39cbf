#include <gtest/gtest.h>

#include <mutex>

#include "VX9/Interface/KBaseInterface.h"
#include "VX9/Interface/KDsp.h"
#include "VX9/Interface/KPlxBridge.h"
#include "VX9/Interface/tests/KPlxTestSupport.h"

using namespace plxtest;

namespace {

// A DSP accessor on interface 0 of a simulated PLX 9030 board.
class KDspTest : public KPlxFixture {
protected:
    void Bind() {
        bridge.StartInitialization();
        const KBoardInitRecord& record = bridge.Boards().at(0);
        device = std::make_unique<KWindowBoard>(record.handle, record.kind);
        context = bridge.CreateContext(device.get(), 0);
        dsp.SetBridge(&bridge, context.get(), &deviceMutex);
    }
    const platform::plxdrv::KDspPort& Port() { return driver.Board(0).ports[0]; }

    KPlxBridge bridge;
    std::unique_ptr<KWindowBoard> device;
    std::unique_ptr<KBridgeContext> context;
    std::recursive_mutex deviceMutex;
    KDsp dsp;
};

}  // namespace

TEST_F(KDspTest, InterfaceBytesTravelInTheUpperHalfOfEachDataWord) {
    driver.AddBoard(Pci9030(0));
    Bind();
    const uint8_t bytes[] = {0xAB, 0xCD, 0xEF};
    ASSERT_TRUE(dsp.WriteInterface(0x4100, bytes, 3));
    // An odd count gets one more zero word.
    EXPECT_EQ(Port().Words(0x4100, 5), (std::vector<uint16_t>{0xAB00, 0xCD00, 0xEF00, 0, 0}));
    EXPECT_EQ(Port().data.count(0x4103), 1u);
    uint8_t back[3] = {};
    ASSERT_TRUE(dsp.ReadInterface(0x4100, back, 3));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(bytes, bytes + 3));
}

TEST_F(KDspTest, InstructionsAreSentInTheDspsByteOrderAndRebuiltOnRead) {
    driver.AddBoard(Pci9030(0));
    Bind();
    const uint32_t program[] = {0x00123456, 0x00ABCDEF};
    ASSERT_TRUE(dsp.WriteProgram(0x0020, program, 2));
    EXPECT_EQ(Port().program.at(0x0020),
              (std::vector<uint8_t>{0x12, 0x34, 0x00, 0x56, 0xAB, 0xCD, 0x00, 0xEF}));
    uint32_t back[2] = {};
    ASSERT_TRUE(dsp.ReadProgram(0x0020, back, 2));
    EXPECT_EQ(back[0], program[0]);
    EXPECT_EQ(back[1], program[1]);
}

TEST_F(KDspTest, TheChipIsToldByWhetherItsDataAddressesAlias) {
    struct Row {
        uint32_t mask;
        uint16_t read;
        int chip;
    };
    for (const Row& row : {Row{0xFFFFFFFF, 0x1234, 1}, Row{~0x2000u, 0x4321, 0}}) {
        KPlxAPI::Uninitialize();
        // The second board scans first (minor 0), at a location of its own.
        const auto minor = static_cast<uint32_t>(row.chip);
        KSimulatedPlxBoard board = Pci9030(minor, 1, static_cast<uint16_t>(minor));
        board.ports[0].dataAddressMask = row.mask;
        driver.AddBoard(board);
        KPlxBridge own;
        own.StartInitialization();
        const KBoardInitRecord& record = own.Boards().front();
        KWindowBoard holder(record.handle, record.kind);
        auto made = own.CreateContext(&holder, 0);
        KDsp probe;
        probe.SetBridge(&own, made.get(), &deviceMutex);
        EXPECT_EQ(probe.IdentifyChip(), row.read);
        EXPECT_EQ(probe.GetChipType(), row.chip);
    }
}

TEST_F(KDspTest, EmptyAccessesAndBridgeFailuresAreInterfaceErrors) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pci9030(0));
    Bind();
    uint8_t byte = 0;
    EXPECT_THROW(dsp.WriteBuffer(0x4000, &byte, 0), KBaseInterfaceException);
    EXPECT_THROW(dsp.ReadInterface(0x4000, &byte, 0), KBaseInterfaceException);
    board.failing.insert(plxdrv::kprBarWrite);
    try {
        dsp.SetAddr(0x4000);
        FAIL() << "no exception";
    } catch (const KBaseInterfaceException& e) {
        EXPECT_STREQ(e.what(), "Error [ 1 ] while writing address.");
    }
    KDsp unbound;
    EXPECT_THROW(unbound.SetAddr(0), KBaseInterfaceException);
}
