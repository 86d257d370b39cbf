// The echo cancellers and their manager: the Zarlink trunk chip on a
// register file, the TI channel bits, the manager's choice, its channel
// switching and its reports, and the host's echo-canceller commands.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <cerrno>

#include "ROzozi/KEnvelope.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/drivers/aemecu/kaemecu.h"
#include "board/Arch/DaVinci/HardwareFixedModel.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/EchoCancellers.h"
#include "board/Core/EventSenders.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {
namespace {

// The trunk chips' registers; reads of the identity answer what the test
// put there.
class KRegisterFile : public KZarlinkE1Registers {
public:
    // Kept twice: writes holds the order and number of accesses, file the latest value per chip
    // and register.
    void Write(uint32_t chip, uint32_t reg, uint8_t value) override {
        writes.emplace_back(chip, reg, value);
        file[{chip, reg}] = value;
    }
    uint8_t Read(uint32_t chip, uint32_t reg) override {
        // The identity wins over the file for any chip, so a write to registers 8 to 11 is
        // recorded but never read back. A register that was never written reads 0.
        const auto found = identity.find(reg);
        return found != identity.end() ? found->second : file[{chip, reg}];
    }
    // Read in the order 8 to 11 these bytes form FB541645, the number the cancellers print as
    // expected. The tests change one byte to make a chip fail.
    std::map<uint32_t, uint8_t> identity{{8, 0xFB}, {9, 0x54}, {10, 0x16}, {11, 0x45}};
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> file;
    std::vector<std::tuple<uint32_t, uint32_t, uint8_t>> writes;
};

// Channels 0-59 two E1 links, then 8 FXO lines, then 8 FXS lines.
class KChannelLayout : public HardwareFixedModel {
public:
    KChannelLayout() : HardwareFixedModel(9, 0) {}
    rozozi::kstring FpgaFileName() override { return "test.bin"; }
    int CpuChannelCount() override { return channels; }
    int TdmCount(int type) override { return type == 0 ? 60 : 8; }
    int ChannelType(int channel) override { return channel < 60 ? 0 : channel < 68 ? 1 : 2; }
    // The first channel of a type; subtracting it gives the number within the type. Channel 65 is
    // type 1, and 65 - 60 = 5.
    int ChannelTypeOffset(int type) override { return type == 0 ? 0 : type == 1 ? 60 : 68; }
    // 60 + 8 + 8. The test of the manager's choice changes it to reach the limit between two trunk
    // cancellers.
    int channels = 76;
};

// /dev/kaemecu over a register file; every other node is missing.
class KBusNodes : public board::KDeviceNode {
public:
    int Open(const std::string& path, int) override {
        // 7 is an arbitrary descriptor that Ioctl checks again. Failures are negative errno
        // values, not -1 with errno set.
        return path == "/dev/kaemecu" && !missing ? 7 : -ENOENT;
    }
    int Close(int) override { return 0; }
    long Ioctl(int descriptor, unsigned long request, void* record) override {
        auto* access = static_cast<KaemecuAccess*>(record);
        if (descriptor != 7)
            return -EBADF;
        if (request == KAEMECU_WRITE) {
            registers.Write(0, access->index, access->value);
            return 0;
        }
        // The value read is the result of the call itself; the record is not changed. An unknown
        // request gives -EINVAL.
        return request == KAEMECU_READ ? registers.Read(0, access->index) : -EINVAL;
    }
    KRegisterFile registers;
    bool missing = false;
};

// An FXO module's chip: it answers the identity test and each step of the
// boot dialogue, unless a step is told to fail.
class KFxoChip : public KZarlinkFxoRegisters {
public:
    // The module number is ignored here and in Write and Read, so devices share one set of
    // registers and their writes add up in one list.
    void SelectModule(uint32_t) override {}
    void Write(uint32_t, uint32_t selector, uint32_t kind, uint32_t address, uint32_t value) override {
        writes.emplace_back(selector, kind, address, value);
        // Writes under another selector are memory loads: they are recorded for counting but do
        // not reach the registers.
        if (selector != 0)
            return;
        file[address] = value;
        // The identity test: this word in 0x402 makes the identity appear in 0x403, where a row of
        // the failure table can have put a wrong one.
        if (address == 0x402 && value == 0x7E01)
            file[0x403] = identity;
        // A command that is told to fail is still stored, but gets no answer: 0x403 keeps what it
        // held before.
        if (address != 0x400 || value == failing)
            return;
        // The answers: 16 and 32 put 1 into 0x403, 1024 and 2048 put 2 there, and 512 is answered
        // in 0x400 itself, over the command just stored.
        if (value == 16 || value == 32)
            file[0x403] = 1;
        else if (value == 1024 || value == 2048)
            file[0x403] = 2;
        else if (value == 512)
            file[0x400] = 1;
    }
    uint32_t Read(uint32_t, uint32_t, uint32_t, uint32_t address) override {
        return address == 480 ? 0x3368 : file[address];
    }
    // The register writes of memory selector s.
    size_t Writes(uint32_t selector) const {
        size_t n = 0;
        // The comparison counts as 0 or 1, so the sum is the number of matching writes.
        for (const auto& w : writes)
            n += std::get<0>(w) == selector;
        return n;
    }
    std::map<uint32_t, uint32_t> file;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> writes;
    uint32_t identity = 0x5E01;
    uint32_t failing = 0;  // the command word the chip does not acknowledge
};

// Records what the manager asks of a canceller.
class KCancellerDouble : public EchoCancellerInterface {
public:
    void DownloadFirmware() override { calls.push_back("download"); }
    int IsActive() override { return 1; }
    // Devices differ on purpose: with device 1 active and device 0 not, a report that mixes up two
    // devices shows.
    int IsDeviceActive(uint32_t device) override { return device == 1 ? 1 : 0; }
    void Mode(uint32_t channel, bool enable) override {
        calls.push_back("mode " + std::to_string(channel) + " " + std::to_string(enable));
    }
    // The slash tells this overload from the one above in the list: "mode 1/5 1" came with a
    // device, "mode 5 0" without.
    void Mode(uint32_t device, uint32_t channel, bool enable) override {
        calls.push_back("mode " + std::to_string(device) + "/" + std::to_string(channel) + " " +
                        std::to_string(enable));
    }
    std::vector<std::string> calls;
};

// A DSP whose group words the test reads.
class KRecordingTexas : public EchoCancellerTexas {
public:
    std::vector<std::pair<uint16_t, uint32_t>> words;

protected:
    // The transport is silent, so no DSP is needed; what the tests compare are the group words
    // below.
    void WriteWord(uint16_t) override {}
    uint16_t ReadWord() override { return 0; }
    void SwitchControlTimeslots() override {}
    void WriteGroupWord(uint16_t word, uint32_t group) override { words.emplace_back(word, group); }
};

// RecordInfo is a free function without access to the fixture, so this pointer leads it to the
// vector of the running test. It is null between tests.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>* Reports = nullptr;
void RecordInfo(uint32_t group, uint32_t kind, uint32_t count, uint32_t state) {
    Reports->emplace_back(group, kind, count, state);
}

class EchoCancellerTest : public KBoardTest {
protected:
    EchoCancellerTest() {
        // Trunk version 1 is what lets the Zarlink trunk canceller touch its chip; with 2 it does
        // nothing.
        SystemInfo::Ref().TrunkVersion = 1;
        KEmbeddedBoard::TType = 1;
        previousHardware = KEmbeddedBoard::Hardware;
        KEmbeddedBoard::Hardware = &layout;
        Reports = &reports;
        EchoCancellerManager::Ref().SendInfo = &RecordInfo;
    }
    ~EchoCancellerTest() override {
        EchoCancellerManager& manager = EchoCancellerManager::Ref();
        // The manager outlives the test. Its report function goes back before Reports becomes
        // null, and the pointers to the test's own doubles are dropped before another test can use
        // them.
        manager.SendInfo = &NotifyEchoCancellerInfo;
        manager.Install(nullptr, nullptr, nullptr);
        KEmbeddedBoard::Hardware = previousHardware;
        Reports = nullptr;
    }
    // The whole line must be equal; a part of it does not count.
    bool Logged(const std::string& text) const {
        for (const std::string& line : NewTexts())
            if (line == text)
                return true;
        return false;
    }

    KRegisterFile registers;
    KChannelLayout layout;
    HardwareSet* previousHardware = nullptr;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> reports;
};

TEST_F(EchoCancellerTest, ZarlinkTrunkChipIsCheckedByItsIdentity) {
    {
        EchoCancellerZarlinkE1 canceller(registers);
        canceller.InitializeDevice(0);
        EXPECT_EQ(canceller.IsDeviceActive(0), 1);
        // 16 writes of the reset, 0x400 to 0x40F, then 3 of the set-up that follows a good
        // identity.
        ASSERT_EQ(registers.writes.size(), 19u);
        EXPECT_EQ(registers.writes[0], std::make_tuple(0u, 0x400u, uint8_t(0xFF)));
        EXPECT_EQ(registers.writes[15], std::make_tuple(0u, 0x40Fu, uint8_t(0x1F)));
        // Registers 0 and 32 belong to channels 0 and 1. 8 and 10 are the values for a channel
        // switched off, as the Mode test shows for channels 4 and 29.
        EXPECT_EQ(registers.writes[16], std::make_tuple(0u, 0u, uint8_t(8)));
        EXPECT_EQ(registers.writes[17], std::make_tuple(0u, 32u, uint8_t(10)));
        EXPECT_EQ(registers.writes[18], std::make_tuple(0u, 0x400u, uint8_t(0x7F)));
        EXPECT_TRUE(Logged("* VEC.trunk[0].[ ok ]")) << testing::PrintToString(NewTexts());
    }
    registers.writes.clear();
    // The last byte becomes 44 instead of 45. A new canceller is used, so nothing remains of the
    // good start above.
    registers.identity[11] = 0x44;
    EchoCancellerZarlinkE1 canceller(registers);
    canceller.InitializeDevice(0);
    EXPECT_EQ(canceller.IsDeviceActive(0), 0);
    EXPECT_EQ(registers.writes.size(), 16u);  // no set-up after the reset
    EXPECT_TRUE(Logged("Vec[0].id found: FB541644, expected: FB541645"));
    EXPECT_TRUE(Logged("* VEC.trunk[0].[fail]"));

    // A fifth trunk, or a board of the TI trunk generation: nothing at all.
    registers.writes.clear();
    canceller.InitializeDevice(4);
    SystemInfo::Ref().TrunkVersion = 2;
    // Device 1 is a valid number, so here the trunk version alone must stop it. The wrong identity
    // could not explain an empty list, because the reset's 16 writes come before that test.
    canceller.InitializeDevice(1);
    EXPECT_TRUE(registers.writes.empty());
    EXPECT_EQ(canceller.IsDeviceActive(1), 0);
    EXPECT_EQ(canceller.IsDeviceActive(4), 0);
}

TEST_F(EchoCancellerTest, ZarlinkTrunkModeWritesTheChannelRegisterOrRefuses) {
    EchoCancellerZarlinkE1 canceller(registers);
    canceller.InitializeDevice(0);
    // The identity is tested at the set-up, not at each Mode: device 0 stays usable although its
    // chip would now fail, while device 1 is refused from the start.
    registers.identity[8] = 0;
    canceller.InitializeDevice(1);
    struct Case {
        int type;
        uint32_t device, channel;
        bool enable;
        int value;  // -1: refused
    } cases[] = {
        {1, 0, 3, true, 2},  {1, 0, 4, false, 8}, {1, 0, 29, false, 10},
        {1, 0, 30, true, -1},  // past an E1 link
        {2, 0, 24, true, -1},  // past a T1 link
        {2, 0, 23, true, 2},  {1, 1, 0, true, -1},  // a chip that failed its identity
        {1, 2, 0, true, -1},                        // never set up
    };
    // Switching off adds 8, and the odd channels here carry a 2: channel 3 on gives 2, channel 29
    // off gives 10, channel 4 off gives 8.
    for (const Case& c : cases) {
        KEmbeddedBoard::TType = c.type;
        registers.writes.clear();
        canceller.Mode(c.device, c.channel, c.enable);
        // The same line serves a channel past the link, a failed chip and a device never set up.
        // The refused pairs differ, so no row is satisfied by the line of an earlier one.
        const std::string refusal = "There is no vec for device/channel: " +
                                    std::to_string(c.device) + "/" + std::to_string(c.channel);
        if (c.value < 0) {
            EXPECT_TRUE(registers.writes.empty()) << c.channel;
            EXPECT_TRUE(Logged(refusal)) << refusal;
        } else {
            ASSERT_EQ(registers.writes.size(), 1u) << c.channel;
            // A channel's register is its number times 32: channel 3 is register 96, channel 29 is
            // 928.
            EXPECT_EQ(registers.writes[0],
                      std::make_tuple(c.device, c.channel * 32, uint8_t(c.value)));
        }
    }
    // The channel is added to a base of the device and the direction: 325, 165 and 192. The bases
    // do not rise with the device number.
    EXPECT_EQ(canceller.DeviceSendTimeslot(1, 5), 5u + 64 + 256);
    EXPECT_EQ(canceller.DeviceReceiveTimeslot(2, 5), 5u + 160);
    EXPECT_EQ(canceller.DeviceSendTimeslot(3, 0), 64u + 128);
}

TEST_F(EchoCancellerTest, ZarlinkFxsChipOnTheExternalBus) {
    KBusNodes nodes;
    // From here on the canceller reaches the register file through /dev/kaemecu. The nodes are
    // local to this test, so they must be withdrawn before it ends.
    board::KDeviceNode::Install(&nodes);
    {
        EchoCancellerZarlinkFXS canceller;
        canceller.Initialize();
        EXPECT_EQ(canceller.IsActive(), 1);
        EXPECT_TRUE(Logged("* VEC..........[ ok ]")) << testing::PrintToString(NewTexts());
        // A reference, not a copy: after the clear below it shows just the writes of the two Mode
        // calls.
        const auto& writes = nodes.registers.writes;
        ASSERT_EQ(writes.size(), 21u);
        EXPECT_EQ(writes[19], std::make_tuple(0u, 10u, uint8_t(6)));
        // 42 is 10 + 32, the same register one channel further.
        EXPECT_EQ(writes[20], std::make_tuple(0u, 42u, uint8_t(6)));
        nodes.registers.writes.clear();
        canceller.Mode(7, true);
        canceller.Mode(8, true);  // the FXS count
        ASSERT_EQ(writes.size(), 1u);
        // Channel 7 is the last of 8 lines, and 7 * 32 = 224. Channel 8 must write nothing, which
        // the size of 1 also proves.
        EXPECT_EQ(writes[0], std::make_tuple(0u, 224u, uint8_t(2)));
        EXPECT_TRUE(Logged("There is no vec for channel: 8"));
    }
    nodes.registers.writes.clear();
    nodes.registers.identity[9] = 0x55;
    {
        EchoCancellerZarlinkFXS canceller;
        canceller.Initialize();
        EXPECT_EQ(canceller.IsActive(), 0);
        EXPECT_TRUE(Logged("Vec.id found: FB551645, expected: FB541645"));
        EXPECT_TRUE(Logged("* VEC..........[fail]"));
        canceller.Mode(0, true);
        // Still the 16 writes of the reset: neither the set-up after the wrong identity nor the
        // Mode call on a failed chip has added one.
        EXPECT_EQ(nodes.registers.writes.size(), 16u);
    }
    // Now the open itself fails with -ENOENT. This has a line of its own, apart from a chip that
    // answers wrongly.
    nodes.missing = true;
    {
        EchoCancellerZarlinkFXS canceller;
        canceller.Initialize();
        EXPECT_EQ(canceller.IsActive(), 0);
        EXPECT_TRUE(Logged("Error opening Base CPU echo canceller device"));
    }
    board::KDeviceNode::Install(nullptr);
}

TEST_F(EchoCancellerTest, ZarlinkFxoBootDialogueAndChannels) {
    // Header: program from 0x0010, 3 words; data from 0x0200, 2 words. The
    // file ends in the middle of the second data word.
    std::string image = "0001 0002 0003 0004 0005 0006 0007 0008 0009 000A\n0010 0003 0200 0002 0000 0000\n"
                        "ABCDEF 123456 00FF00 ; --\nBEEF 12";
    // 4 words are announced and 2 follow, so the loader has to stop at the end of the text.
    std::string configuration = "0000 0300 0004 0000\n1111 2222";
    // The firmware files are read from the working directory: this
    // process's own.
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string work = rozozi::test::KTestEnvironment::Get().WorkDir();
    std::filesystem::current_path(work);
    rozozi::test::KTestEnvironment::WriteFile(work + "/vec_fxo.img", image);
    rozozi::test::KTestEnvironment::WriteFile(work + "/vec_fxo.cr", configuration);
    // Restores the directory from a destructor, because a failed ASSERT returns from the middle of
    // the test.
    struct KBack {
        std::filesystem::path path;
        ~KBack() { std::filesystem::current_path(path); }
    } back{previous};

    KFxoChip chip;
    EchoCancellerZarlinkFXO canceller(chip);
    canceller.InitializeDevice(0);
    canceller.InitializeDevice(1);
    EXPECT_EQ(canceller.IsDeviceActive(1), 1);
    EXPECT_TRUE(Logged("* VEC.fxo[1]...[ ok ]")) << testing::PrintToString(NewTexts());
    // Both devices: 3 program words, 1 whole data word and 2 configuration
    // words (the cut word and the missing ones are not invented).
    EXPECT_EQ(chip.Writes(2), 6u);
    // Selector 1 takes data and configuration: 1 + 2 words for each of two devices. Selector 2
    // above takes the program, 3 words for each.
    EXPECT_EQ(chip.Writes(1), 6u);
    // The third program word belongs at 0x0010 + 2 = 0x12. It is found twice, once for each
    // device.
    EXPECT_EQ(std::count(chip.writes.begin(), chip.writes.end(),
                         std::make_tuple(2u, 3u, 0x12u, 0x00FF00u)), 2);
    EXPECT_EQ(chip.file[0x540], 0x81BEu);  // switched off after the start

    chip.writes.clear();
    // Four channels to a device: 5 is device 1, channel 1, and 8 is device 2, channel 0, as the
    // refusal below names it.
    canceller.Mode(5, true);
    canceller.Mode(8, true);  // device 2 was never set up
    // The overload with a device takes channels 0 to 3 of that device, so 4 is refused and not
    // carried over to the next device.
    canceller.Mode(1, 4, true);
    ASSERT_EQ(chip.writes.size(), 1u);
    // Switching on clears 0x8000 and keeps the rest: 0x81BE becomes 0x01BE.
    EXPECT_EQ(chip.writes[0], std::make_tuple(0u, 2u, 0x540u, 0x01BEu));
    EXPECT_TRUE(Logged("There is no vec for device/channel: 2/0"));
    EXPECT_TRUE(Logged("There is no vec for device/channel: 1/4"));

    const struct {
        uint32_t identity, failing;
        const char* line;
    } failures[] = {
        {0x5E00, 0, "Vec[2].id found: 5E00, expected: 5E01"},
        {0x5E01, 16, "communication acknowledgment failed to fxo vec 2"},
        {0x5E01, 1024, "image loading failed to fxo vec 2"},
        {0x5E01, 2048, "load of the configuration registers failed to fxo vec 2"},
        {0x5E01, 512, "execution starting failed to fxo vec 2"},
    };
    // Each row breaks one step and has a text of its own, so a row passes when the set-up stops at
    // that very step. Device 2 is set up anew each time and must end inactive.
    for (const auto& f : failures) {
        chip.identity = f.identity;
        chip.failing = f.failing;
        canceller.InitializeDevice(2);
        EXPECT_EQ(canceller.IsDeviceActive(2), 0) << f.line;
        EXPECT_TRUE(Logged(f.line)) << f.line;
    }
    chip.writes.clear();
    canceller.InitializeDevice(3);
    // Not a failed dialogue but none at all: device 3 is refused before the first write.
    EXPECT_TRUE(chip.writes.empty());
}

TEST_F(EchoCancellerTest, TexasChannelBitsGoOutAsDoubledGroupWords) {
    // Every bit becomes two equal neighbours: 0x81 has bits 0 and 7, which become bits 0, 1 and
    // 14, 15, so 0xC003.
    EXPECT_EQ(EchoCancellerTexas::DoubledWord(0x81), 0xC003);
    EXPECT_EQ(EchoCancellerTexas::DoubledWord(0x5A), 0x33CC);
    KRecordingTexas dsp;
    dsp.SwitchChannel(3, true);  // not started: ignored
    EXPECT_TRUE(dsp.words.empty());
    dsp.Started = true;
    // 59 = 7 * 8 + 3, so group 7, bit 3: the bits 0x08 go out doubled as 0x00C0.
    dsp.SwitchChannel(59, true);
    // Past the 60 trunk channels, so no word. Taken as group 7, bit 4, it would have added 0x0300.
    dsp.SwitchChannel(60, true);
    dsp.SwitchChannel(56, true);
    dsp.SwitchChannel(59, false);
    // Each word carries the whole group, not the change: 0x08, then 0x09 with channel 56, then
    // 0x01 once 59 is off.
    const std::vector<std::pair<uint16_t, uint32_t>> expected{{0x00C0, 7}, {0x00C3, 7}, {0x0003, 7}};
    EXPECT_EQ(dsp.words, expected);
    EXPECT_EQ(dsp.ChannelBits[7], 0x01);
}

TEST_F(EchoCancellerTest, ManagerSwitchesTheChannelOfItsKind) {
    KCancellerDouble trunks, fxo, fxs;
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    manager.Install(&trunks, &fxo, &fxs);
    manager.Activate(35, true);
    manager.Activate(65, false);
    manager.Activate(70, true);
    // 35 = 1 * 30 + 5, so link 1, channel 5. The lines of the other two kinds count from their
    // first channel: 65 - 60 = 5 and 70 - 68 = 2.
    EXPECT_EQ(trunks.calls, std::vector<std::string>{"mode 1/5 1"});
    EXPECT_EQ(fxo.calls, std::vector<std::string>{"mode 5 0"});
    EXPECT_EQ(fxs.calls, std::vector<std::string>{"mode 2 1"});

    // No canceller for any kind: nothing is used, nothing breaks.
    manager.Install(nullptr, nullptr, nullptr);
    manager.Activate(35, true);
    manager.Activate(65, true);
    manager.DownloadFirmware(0);
    SystemInfo::Ref().LinkCount = 1;
    manager.Retrieve();
    // A link is reported even without a canceller, with state 1.
    EXPECT_EQ(reports, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>{
                           {0, 0, 30, 1}}));
}

TEST_F(EchoCancellerTest, ManagerReportsEveryCancellerGroup) {
    KCancellerDouble canceller;
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    manager.Install(&canceller, &canceller, &canceller);
    SystemInfo::Ref().LinkCount = 2;
    SystemInfo::Ref().FxsCount = 8;
    SystemInfo::Ref().FxoCount = 8;
    manager.Retrieve();
    // The last number is the reverse of the activity: device 1 is active and gives 0, device 0 is
    // not and gives 1. The order is links, then FXS as one group of 8, then FXO as two groups of
    // 4.
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> expected{
        {0, 0, 30, 1}, {1, 0, 30, 0}, {0, 2, 8, 0}, {0, 1, 4, 1}, {1, 1, 4, 0}};
    EXPECT_EQ(reports, expected);
    reports.clear();
    // Without FXS lines their group is left out instead of being reported with a count of 0: 5 - 1
    // = 4.
    SystemInfo::Ref().FxsCount = 0;
    manager.Retrieve();
    EXPECT_EQ(reports.size(), 4u);
}

TEST_F(EchoCancellerTest, FirmwareIsFetchedOnlyOnModularAndFxsBoards) {
    KCancellerDouble canceller;
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    // One double stands for the three kinds, so the test shows whether a fetch happens, not which
    // canceller makes it.
    manager.Install(&canceller, &canceller, &canceller);
    const struct {
        uint32_t board, kind;
        size_t fetches;
    } cases[] = {{1, 0, 1}, {3, 2, 1}, {1, 1, 1}, {1, 3, 0}, {2, 0, 0}, {5, 1, 0}};
    // Boards 1 and 3 fetch for the kinds 0 to 2; kind 3 does not exist, and boards 2 and 5 fetch
    // nothing.
    for (const auto& c : cases) {
        canceller.calls.clear();
        SystemInfo::Ref().BaseBoard = c.board;
        manager.DownloadFirmware(c.kind);
        EXPECT_EQ(canceller.calls.size(), c.fetches) << c.board << " " << c.kind;
    }
}

TEST_F(EchoCancellerTest, ManagerChoosesEachKindsCancellerFromTheBoard) {
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    enum Kind { E1, Fxo, Fxs };
    // The trunk rows go round the limit: vendor 2 with 60 channels uses the cpu canceller, while
    // 61 channels or vendor 1 lead to the slot one. The FXO and FXS rows follow the vendor.
    const struct {
        uint32_t vendor, trunkVersion;
        int channels;
        Kind kind;
        const char* note;  // null: none
        bool (*chosen)(EchoCancellerInterface*);
    } cases[] = {
        {2, 2, 60, E1, "Using Texas E1 echo canceller (cpu)",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerTexasE1Cpu*>(c) != nullptr; }},
        {2, 2, 61, E1, "Using Texas E1 echo canceller (slot)",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerTexasE1Slot*>(c) != nullptr; }},
        {1, 2, 60, E1, "Using Texas E1 echo canceller (slot)",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerTexasE1Slot*>(c) != nullptr; }},
        {1, 1, 76, E1, "Using Zarlink E1 echo canceller",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerZarlinkE1*>(c) != nullptr; }},
        {2, 0, 76, E1, nullptr, [](EchoCancellerInterface* c) { return c == nullptr; }},
        {1, 2, 76, Fxo, "Using Zarlink FXO echo canceller",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerZarlinkFXO*>(c) != nullptr; }},
        {2, 2, 76, Fxo, "Using Texas FXO echo canceller",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerTexasFXO*>(c) != nullptr; }},
        {1, 2, 76, Fxs, "Using Zarlink FXS echo canceller",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerZarlinkFXS*>(c) != nullptr; }},
        {2, 1, 76, Fxs, "Using Texas FXS echo canceller",
         [](EchoCancellerInterface* c) { return dynamic_cast<EchoCancellerTexasFXS*>(c) != nullptr; }},
        {0, 1, 76, Fxs, nullptr, [](EchoCancellerInterface* c) { return c == nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << "/" << c.trunkVersion << "/" << c.channels
                                        << " kind " << int(c.kind));
        // Makes the manager choose again; otherwise the getter would return the object of the
        // previous row. The settings change after this call, so the choice has to fall in the
        // getter.
        manager.Choose();
        SystemInfo::Ref().EchoCancellerVendor = c.vendor;
        SystemInfo::Ref().TrunkVersion = c.trunkVersion;
        layout.channels = c.channels;
        auto notes = [&] {
            const std::vector<std::string> texts = NewTexts();
            return c.note ? std::count(texts.begin(), texts.end(), std::string(c.note)) : 0;
        };
        // Two rows expect the same slot note, so the growth of the count is compared and not its
        // value.
        const auto before = notes();
        auto get = [&] {
            return c.kind == E1 ? manager.GetE1Canceller()
                   : c.kind == Fxo ? manager.GetFxoCanceller()
                                   : manager.GetFxsCanceller();
        };
        EchoCancellerInterface* chosen = get();
        EXPECT_TRUE(c.chosen(chosen));
        // The second call must return the same object, and the note must not be logged a second
        // time.
        EXPECT_EQ(get(), chosen) << "created once";
        EXPECT_EQ(notes(), before + (c.note ? 1 : 0)) << testing::PrintToString(NewTexts());
    }
    manager.Choose();
}

TEST_F(EchoCancellerTest, HostCommandsReachTheManager) {
    KCancellerDouble canceller;
    EchoCancellerManager::Ref().Install(&canceller, &canceller, &canceller);
    // The channel travels in the envelope's last number and the switch in its payload, 1 for on.
    // The call that arrives is the one the manager makes for channel 35.
    comm::KEnvelope activate(KRiviz::ControlModule, KRiviz::Cmd::ECHOCANCELLER_ACTIVE, 0, 35);
    activate.SetPayload(rozozi::KPlainData<uint8_t>(1));
    EchoCancellerHandler::ActivateEchoCanceller(nullptr, activate);
    EXPECT_EQ(canceller.calls, std::vector<std::string>{"mode 1/5 1"});

    SystemInfo::Ref().LinkCount = 2;
    SystemInfo::Ref().FxsCount = 8;
    SystemInfo::Ref().FxoCount = 8;
    comm::KEnvelope retrieve(KRiviz::ControlModule, KRiviz::Cmd::ECHOCANCELLER_RETRIEVE, 0, 0);
    EchoCancellerHandler::RetrieveEchoCanceller(nullptr, retrieve);
    // 2 links, 1 FXS group and 2 FXO groups, as in the manager's own report.
    EXPECT_EQ(reports.size(), 5u);
}

}  // namespace
}  // namespace board::test
