// boarddump over a scripted PCI access layer and a scripted USB bus, with
// the identification data library itself decoding the images.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Tools/boardctl/BoardDump.h"
#include "Tools/boardctl/tests/KBoardCtlRun.h"
#include "libbdi/tests/VpdImages.h"
#include "VX9/Interface/KPlxAPI.h"
#include "plxbus/KPlxDriver.h"
#include "platform/plxdrv/KPlxDriverStandIn.h"
#include "tests/support/KScriptedUsbBus.h"
#include "tests/support/KTestEnvironment.h"

namespace boardctl::test {
namespace {

using rozozi::test::ScriptedDevice;
using rozozi::test::ScriptedUsbBackend;

struct KPciBoard {
    uint8_t bus = 1;
    uint8_t slot = 2;
    uint16_t vendorId = 0x10B5;
    uint16_t deviceId = 0x3001;
    uint16_t subVendorId = 0x7E4D;
    uint16_t subDeviceId = 0x6000;
    uint16_t chip = 0x9030;
    std::vector<uint8_t> vpd;  // the image as the main library builds it
    int openResult = KPciBoardAccess::kSuccess;
    int failingOffset = -1;
};

// Boards behind the access layer, found by index among those matching the
// key; each serial memory word is the image's four bytes, halves exchanged.
class KScriptedPci : public KPciBoardAccess {
public:
    std::vector<KPciBoard> boards;
    int driverResult = kSuccess;
    std::vector<int> opened;

    int DeviceFind(Key& key, uint8_t index) override {
        if (driverResult != kSuccess)
            return driverResult;
        int seen = 0;
        for (const auto& b : boards) {
            if (!Matches(key.vendorId, b.vendorId) || !Matches(key.deviceId, b.deviceId) ||
                !Matches(key.subVendorId, b.subVendorId) ||
                !Matches(key.subDeviceId, b.subDeviceId) || seen++ != index)
                continue;
            key = {b.bus, b.slot, b.vendorId, b.deviceId, b.subVendorId, b.subDeviceId};
            found = &b - boards.data();
            return kSuccess;
        }
        return 531;
    }
    int DeviceOpen(const Key&, int& device) override {
        device = int(found);
        opened.push_back(device);
        return boards[found].openResult;
    }
    int ChipTypeGet(int device, uint16_t& chip) override {
        chip = boards.at(size_t(device)).chip;
        return kSuccess;
    }
    int EepromReadByOffset(int device, uint16_t offset, uint32_t& word) override {
        const KPciBoard& b = boards.at(size_t(device));
        if (offset % 4 || int(offset) == b.failingOffset || offset + 4u > b.vpd.size())
            return 513;
        const uint8_t* p = b.vpd.data() + offset;
        word = uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 24;
        return kSuccess;
    }

private:
    static bool Matches(uint16_t wanted, uint16_t value) {
        return wanted == 0 || wanted == 0xFFFF || wanted == value;
    }
    size_t found = 0;
};

vpdtest::Fields BoardFields(uint8_t type, uint8_t subtype, uint16_t serial,
                            std::vector<uint8_t> channels) {
    vpdtest::Fields f = vpdtest::SampleFields();
    f[1] = subtype;
    f[2] = type;
    f[3] = uint8_t(serial);
    f[4] = uint8_t(serial >> 8);
    for (size_t i = 0; i < 8; ++i)
        f[15 + i] = i < channels.size() ? channels[i] : 0;
    return f;
}

std::vector<uint8_t> PciImage(uint8_t type, uint8_t subtype, uint16_t serial,
                              std::vector<uint8_t> channels) {
    return vpdtest::Image(KVPD_PCI9030, BoardFields(type, subtype, serial, channels));
}

ScriptedDevice UsbBoard(uint8_t type, uint8_t subtype, uint16_t serial, uint16_t release = 1) {
    ScriptedDevice d;
    d.vendor = 0x5B1C;
    d.release = release;
    const auto image = vpdtest::Image(KVPD_USB_BOARD, BoardFields(type, subtype, serial, {30}));
    d.vpd.assign(image.begin(), image.begin() + 128);
    return d;
}

struct KDump {
    int result;
    std::string out, err;
};

class BoardDumpTest : public testing::Test {
protected:
    KDump Run(const char* library = BDI_LIBRARY) {
        BoardDump dump(std::move(pciOwned), std::move(usbOwned), library);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const KArguments none{"ignored"};
        const int result = dump.Execute(none.begin(), none.end());
        fflush(stdout);
        KDump seen{result, testing::internal::GetCapturedStdout(),
                   testing::internal::GetCapturedStderr()};
        requests = usb->requests;
        openHandles = usb->OpenHandles();
        opened = pci->opened;
        return seen;
    }
    // A new machine for the next run.
    void Fresh() {
        pciOwned = std::make_unique<KScriptedPci>();
        usbOwned = std::make_unique<ScriptedUsbBackend>();
        pci = pciOwned.get();
        usb = usbOwned.get();
    }
    std::unique_ptr<KScriptedPci> pciOwned = std::make_unique<KScriptedPci>();
    std::unique_ptr<ScriptedUsbBackend> usbOwned = std::make_unique<ScriptedUsbBackend>();
    KScriptedPci* pci = pciOwned.get();
    ScriptedUsbBackend* usb = usbOwned.get();
    std::vector<rozozi::test::Request> requests;
    std::vector<int> opened;
    int openHandles = 0;
};

TEST_F(BoardDumpTest, PciAndUsbBoardsAreListedAndOtherDevicesPassedOver) {
    KPciBoard board;
    board.vpd = PciImage(5, 2, 1234, {30, 30});
    KPciBoard other = board;
    other.deviceId = 0x1234;
    other.slot = 3;
    pci->boards = {other, board};
    usb->Add(UsbBoard(9, 1, 777));
    usb->Add(UsbBoard(3, 1, 555, 15));  // the watchdog's release
    const KDump dump = Run();
    EXPECT_EQ(dump.result, 0) << dump.err;
    EXPECT_EQ(dump.out, "5:2:2:30:1234\n9:1:1::777\n");
    EXPECT_EQ(dump.err, "");
    ASSERT_EQ(requests.size(), 1u) << "only the board is asked for its data";
    const rozozi::test::Request& vpd = requests[0];
    EXPECT_EQ(std::vector<int>(
                  {vpd.requestType, vpd.request, vpd.value, vpd.index, vpd.size, vpd.timeout}),
              std::vector<int>({0xC0, 50, 0, 0, 128, 500}));
    EXPECT_EQ(openHandles, 0) << "every board opened is closed";
}

TEST_F(BoardDumpTest, FlagBitsAndFullWidthSerialsAndABoardSeenTwice) {
    KPciBoard board;
    board.vpd = PciImage(0x85, 0x85, 65535, {30});
    KPciBoard eight = board;
    eight.slot = 4;
    eight.deviceId = 0x86E1;
    eight.chip = 0x8311;
    eight.vpd =
        vpdtest::Image(KVPD_PEX8311, BoardFields(7, 0, 42, {30, 30, 30, 30, 30, 30, 30, 30}));
    pci->boards = {board, board, eight};
    usb->Add(UsbBoard(0x85, 0x85, 65535));
    const KDump dump = Run();
    EXPECT_EQ(dump.result, 0) << dump.err;
    EXPECT_EQ(dump.out, "5:133:1:30:65535\n7:0:8:30:42\n5:133:1::65535\n");
    EXPECT_EQ(opened, std::vector<int>({0, 2}))
        << "the second report of bus 1 slot 2 is not opened";
}

TEST_F(BoardDumpTest, NoBoardListsNothingAndFails) {
    pci->driverResult = KPciBoardAccess::kNoDriver;
    usb->busses = 0;
    const KDump dump = Run();
    EXPECT_EQ(dump.result, -1);
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(dump.err, "");
}

TEST_F(BoardDumpTest, AUsbBoardThatDoesNotOpenOrAnswerIsPassedOver) {
    ScriptedDevice closed = UsbBoard(9, 1, 1);
    closed.opens = 0;
    usb->Add(closed);
    ScriptedDevice shortAnswer = UsbBoard(9, 1, 2);
    shortAnswer.vpd.resize(100);
    usb->Add(shortAnswer);
    usb->Add(UsbBoard(9, 1, 3));
    const KDump dump = Run();
    EXPECT_EQ(dump.result, 0);
    EXPECT_EQ(dump.out, "9:1:1::3\n");
}

TEST_F(BoardDumpTest, APciFailureEndsTheCommandWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void(KPciBoard&)> change;
        std::string err;
    };
    for (const Case& c : {Case{"open", [](KPciBoard& b) { b.openResult = 514; },
                               "Could not initialize one or more plx devices.\n"},
                          Case{"chip", [](KPciBoard& b) { b.chip = 0x9054; },
                               "Erro inciando VPD, bus:1 , slot: 2\n"},
                          Case{"read", [](KPciBoard& b) { b.failingOffset = 128; },
                               "Error reading vpd, bus:1 , slot: 2\n"}}) {
        Fresh();
        KPciBoard good;
        good.slot = 1;
        good.vpd = PciImage(5, 2, 1, {30});
        KPciBoard bad = good;
        bad.slot = 2;
        c.change(bad);
        pci->boards = {good, bad};
        usb->Add(UsbBoard(9, 1, 777));
        const KDump dump = Run();
        EXPECT_EQ(dump.result, -1) << c.what;
        EXPECT_EQ(dump.out, "5:2:1:30:1\n") << c.what << ": the lines so far stay, no USB board";
        EXPECT_EQ(dump.err, c.err);
    }
}

TEST_F(BoardDumpTest, WithoutTheIdentificationLibraryTheLoadersTextIsShown) {
    pci->boards = {KPciBoard{}};
    const KDump dump = Run("libbdi-missing.so");
    EXPECT_EQ(dump.result, -1);
    EXPECT_THAT(dump.out, testing::StartsWith("Erro iniciando bdi\nMsg= Error loading "
                                              "libbdi-missing.so: libbdi-missing.so"));
    EXPECT_THAT(dump.out, testing::EndsWith("\n"));
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 2);
    EXPECT_TRUE(opened.empty());
}

// The board dump's own PCI access, through the PLX layer, over the boards'
// driver stand-in.
class BoardDumpOverTheDriver : public BoardDumpTest {
protected:
    BoardDumpOverTheDriver()
        : driver(rozozi::test::KTestEnvironment::Get().Root() + "/plx-boarddump") {
        setenv("PELMO_PLX_NODE_DIR", driver.Directory().c_str(), 1);
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(&driver);
        pciOwned.reset();
        pci = nullptr;
    }
    ~BoardDumpOverTheDriver() override {
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(nullptr);
        unsetenv("PELMO_PLX_NODE_DIR");
    }
    KDump RunOverTheDriver() {
        BoardDump dump(NewPciBoardAccess(), std::move(usbOwned), BDI_LIBRARY);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const KArguments none{"ignored"};
        const int result = dump.Execute(none.begin(), none.end());
        fflush(stdout);
        return {result, testing::internal::GetCapturedStdout(),
                testing::internal::GetCapturedStderr()};
    }
    platform::plxdrv::KPlxDriverStandIn driver;
};

TEST_F(BoardDumpOverTheDriver, BoardsOfTheDriversNodesAreListed) {
    platform::plxdrv::KSimulatedPlxBoard board;
    board.minor = 0;
    board.bus = 1;
    board.slot = 2;
    board.SetVpd(PciImage(5, 2, 1234, {30, 30}));
    platform::plxdrv::KSimulatedPlxBoard other = board;
    other.minor = 1;
    other.slot = 3;
    other.device = 0x1234;
    driver.AddBoard(other);
    driver.AddBoard(board);
    usb->Add(UsbBoard(9, 1, 777));
    usb->Add(UsbBoard(3, 1, 555, 15));
    const KDump dump = RunOverTheDriver();
    EXPECT_EQ(dump.result, 0) << dump.err;
    EXPECT_EQ(dump.out, "5:2:2:30:1234\n9:1:1::777\n");
    EXPECT_EQ(dump.err, "");
    EXPECT_TRUE(driver.Unmodelled().empty());
}

TEST_F(BoardDumpOverTheDriver, ARefusedSerialMemoryReadEndsTheCommand) {
    platform::plxdrv::KSimulatedPlxBoard board;
    board.slot = 2;
    board.SetVpd(PciImage(5, 2, 1, {30}));
    board.failing.insert(plxdrv::kprEepromRead);
    driver.AddBoard(board);
    const KDump dump = RunOverTheDriver();
    EXPECT_EQ(dump.result, -1);
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(dump.err, "Error reading vpd, bus:1 , slot: 2\n");
}

TEST_F(BoardDumpTest, TheProgramOnAMachineWithoutBoardsPrintsNothingAndExits255) {
    KChildProcess::Options options;
    options.environment = {{"LD_LIBRARY_PATH", BDI_LIBRARY_DIR}};
    const KRun run = RunBoardCtl({"boarddump", "extra"}, options);
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace boardctl::test
