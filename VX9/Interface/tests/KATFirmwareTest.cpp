#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "VX9/Interface/KATBridge.h"
#include "VX9/Interface/KATInterface.h"
#include "VX9/Interface/tests/KPlxTestSupport.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "tests/support/KScriptedUsbBus.h"

using rozozi::test::ScriptedDevice;
using rozozi::test::ScriptedUsbBackend;
using Bytes = std::vector<uint8_t>;

namespace {

uint32_t Le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The board's bootloader: after a restart it answers the version request,
// stores blocks at their addresses and starts the application on request,
// checking every packet's sum as the real one does.
class KBootloader {
public:
    explicit KBootloader(ScriptedDevice& board) {
        board.firmware = 'P';
        board.onRestart = [](ScriptedDevice& d) { d.firmware = 'B'; };
        board.onBulkOut = [this](ScriptedDevice& d, const Bytes& packet) { Answer(d, packet); };
    }

    std::map<uint32_t, uint8_t> memory;
    uint32_t started = 0xFFFFFFFF;
    uint8_t version = 1;
    size_t refuseBlock = 0;  // 1-based block to refuse with status 3; 0 none
    size_t blocks = 0;

private:
    static void Reply(ScriptedDevice& d, uint16_t type, uint8_t status) {
        Bytes reply(KATInterface::PacketHeader + 1, 0);
        reply[KATInterface::PacketHeader] = status;
        KATInterface::PackCRC(reply.data(), type, 1);
        d.bulkIn.push_back(reply);
    }
    void Answer(ScriptedDevice& d, const Bytes& packet) {
        if (d.firmware != 'B' || packet.size() < 8)
            return;
        const uint32_t header = Le32(packet.data());
        const auto type = static_cast<uint16_t>(header >> 16);
        const uint32_t length = header & 0xFFFF;
        if (packet.size() != 8 + length || !KATInterface::CheckCRC(packet.data())) {
            Reply(d, type, 9);
            return;
        }
        const uint8_t* data = packet.data() + 8;
        switch (type) {
            case KATInterface::BootVersion:
                Reply(d, type, version);
                return;
            case KATInterface::BootStore: {
                ++blocks;
                if (blocks == refuseBlock) {
                    Reply(d, type, 3);
                    return;
                }
                const uint32_t address = Le32(data);
                for (uint32_t n = 4; n < length; ++n)
                    memory[address + n - 4] = data[n];
                Reply(d, type, 0);
                return;
            }
            case KATInterface::BootStart:
                started = Le32(data);
                d.firmware = 'P';
                Reply(d, type, 0);
                return;
        }
        Reply(d, type, 7);
    }
};

class KATFirmwareTest : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        VPDLib = &library;
        Fresh();
    }
    // A new bus with one board running its application, and the interface
    // bound to it.
    void Fresh() {
        intf.reset();
        device.reset();
        loader.reset();
        bridge.reset();
        auto backend = std::make_unique<ScriptedUsbBackend>();
        usb = backend.get();
        bridge = std::make_unique<KATBridge>(std::move(backend));
        ScriptedDevice& board = usb->Add(UsbBoard());
        loader = std::make_unique<KBootloader>(board);
        bridge->StartInitialization();
        handle = bridge->Boards().at(0).handle;
        int length = 0;
        const uint8_t* image = bridge->StartDeviceVPD(nullptr, handle, &length);
        device = std::make_unique<plxtest::KWindowBoard>(handle, KVPD_USB_BOARD);
        device->SetBoardIdentity(handle, KVPD_USB_BOARD, Bytes(image, image + length), 14, 0, 1234);
        intf = std::make_unique<KATInterface>();
        intf->SetDevice(0, device.get());
        intf->SetBridge(bridge.get(), bridge->CreateContext(device.get(), 0));
    }
    void TearDown() override {
        intf.reset();
        device.reset();
        VPDLib = nullptr;
        KMonitorFixture::TearDown();
    }
    static ScriptedDevice UsbBoard() {
        ScriptedDevice board;
        board.release = 0x0001;
        for (size_t n = 0; n < board.vpd.size(); ++n)
            board.vpd[n] = static_cast<uint8_t>(n * 7);
        return board;
    }
    static std::string Path(const std::string& name) {
        return std::string(KHostSystem::GetWorkDirectory()) + name;
    }
    // The binary as the tool chain's objcopy writes it in Intel HEX.
    static std::string HexOf(const Bytes& image, uint32_t address) {
        const std::string bin = Path("image.bin");
        const std::string hex = Path("image.hex");
        std::ofstream(bin, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        std::ostringstream command;
        command << "objcopy -I binary -O ihex --change-addresses=0x" << std::hex << address << ' '
                << bin << ' ' << hex;
        if (std::system(command.str().c_str()) != 0)
            return "";
        return hex;
    }
    static std::string Write(const std::string& text) {
        const std::string path = Path("firmware.hex");
        std::ofstream(path) << text;
        return path;
    }
    std::string Download(const std::string& path) {
        try {
            intf->SendFile(path.c_str());
        } catch (const KBaseInterfaceException& e) {
            return e.what();
        }
        return "";
    }
    static bool StartsWith(const std::string& text, const std::string& start) {
        return text.rfind(start, 0) == 0;
    }

    BDILib library{VX9_BDI_SO};
    ScriptedUsbBackend* usb = nullptr;
    std::unique_ptr<KATBridge> bridge;
    std::unique_ptr<KBootloader> loader;
    KBoardHandle handle = nullptr;
    std::unique_ptr<plxtest::KWindowBoard> device;
    std::unique_ptr<KATInterface> intf;
};

}  // namespace

TEST_F(KATFirmwareTest, AnObjcopyImageLandsInTheBootloadersMemoryAndTheApplicationRunsAgain) {
    Bytes image(300);
    for (size_t n = 0; n < image.size(); ++n)
        image[n] = static_cast<uint8_t>(n * 31 + 5);
    // The image crosses a 64 KB boundary: the upper address changes midway.
    const uint32_t base = 0x0800FF80;
    const std::string hex = HexOf(image, base);
    ASSERT_FALSE(hex.empty()) << "objcopy failed";
    ASSERT_EQ(Download(hex), "");
    std::map<uint32_t, uint8_t> expected;
    for (size_t n = 0; n < image.size(); ++n)
        expected[base + static_cast<uint32_t>(n)] = image[n];
    EXPECT_EQ(loader->memory, expected);
    EXPECT_NE(loader->started, 0xFFFFFFFFu);
    EXPECT_EQ(usb->devices[0]->restarts, 1);
    // The version request went out first after the restart.
    const auto version = std::find(usb->devices[0]->bulkOut.begin(), usb->devices[0]->bulkOut.end(),
                                   Bytes{0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00});
    EXPECT_EQ(version, usb->devices[0]->bulkOut.begin());
    // The board was found again and answers as its application.
    EXPECT_TRUE(intf->CheckDSPState());
}

TEST_F(KATFirmwareTest, BadFilesAndRefusalsStopTheDownloadInTheBootloader) {
    // An accepted data record (count 4, address 0x0010, 01 02 03 04).
    const std::string record = ":0400100001020304E2\n";
    const std::string end = ":00000001FF\n";
    const struct {
        std::string file;
        std::string text;
        uint8_t version = 1;
        size_t refuse = 0;
    } cases[] = {
        {record + ":0400100001020304E3\n" + end, "QATUSB: invalid firmware line (crc)"},
        // A checksum that repeats the sum is a corrupted line too.
        {":04001000010203041E\n" + end, "QATUSB: invalid firmware line (crc)"},
        {":04001000010203\n", "QATUSB: invalid firmware line (size)"},
        {"04001000010203040E\n", "QATUSB: invalid firmware line (:)"},
        {":0000\n", "QATUSB: invalid firmware line (header)"},
        // 19 data bytes do not fit the 49 characters the reader takes.
        {":13001000" + std::string(38, '0') + "DD\n" + end, "QATUSB: invalid firmware line (size)"},
        {record, "QATUSB: firmware not initialized, firmware file may be corrupt"},
        {record + end, "QATUSB: bootloader not supported", 2},
        {record + record + end, "QATUSB: bootloader returns failure in last sent block (3)", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Fresh();
        loader->version = c.version;
        loader->refuseBlock = c.refuse;
        EXPECT_PRED2(StartsWith, Download(Write(c.file)), c.text);
        EXPECT_EQ(usb->devices[0]->firmware, 'B');  // left in the bootloader
        EXPECT_EQ(loader->started, 0xFFFFFFFFu);
    }
}

TEST_F(KATFirmwareTest, ALineEndingInCarriageReturnAndLineFeedReadsAsOneEndingInALineFeed) {
    ASSERT_EQ(Download(Write(":0400100001020304E2\r\n:00000001FF\r\n")), "");
    EXPECT_EQ(loader->memory,
              (std::map<uint32_t, uint8_t>{{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x13, 4}}));
}

TEST_F(KATFirmwareTest, OnlyTheApplicationOrTheBootloaderMayBeRunning) {
    usb->devices[0]->firmware = 'X';
    EXPECT_PRED2(StartsWith, Download(Write(":00000001FF\n")), "QATUSB: unknow firmware running");
    EXPECT_PRED2(StartsWith, Download(Path("missing.hex")), "QATUSB: unknow firmware running");
    usb->devices[0]->firmware = 'B';
    EXPECT_PRED2(StartsWith, Download(Path("missing.hex")), "Firmware file not found.[");
}

TEST(KATHexText, DigitsChecksumsAndPackets) {
    EXPECT_EQ(KATInterface::HexToNum("0A1b"), 0x0A1Bu);
    EXPECT_EQ(KATInterface::HexToNum("ABC"), 0u);  // odd length
    EXPECT_EQ(KATInterface::HexToNum(""), 0u);
    EXPECT_EQ(KATInterface::HexToNum("1Z"), 0x10u);
    EXPECT_TRUE(KATInterface::iHexCheckCrc(":0400100001020304E2"));
    EXPECT_FALSE(KATInterface::iHexCheckCrc(":04001000010203041E"));
    EXPECT_FALSE(KATInterface::iHexCheckCrc(":040010000102030400"));
    uint8_t version[8];
    EXPECT_EQ(KATInterface::BootloaderPackageData(KATInterface::BootVersion, 0, version), 8);
    EXPECT_EQ(Bytes(version, version + 8), (Bytes{0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00}));
    Bytes reply{0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01};
    EXPECT_TRUE(KATInterface::BootLoaderCheckCRC(reply.data(), 9));
    EXPECT_FALSE(KATInterface::BootLoaderCheckCRC(reply.data(), 8));  // its byte never came
    reply[8] = 0;
    EXPECT_FALSE(KATInterface::BootLoaderCheckCRC(reply.data(), 9));
}
