/*
 * Tests KATBridge against a scripted USB bus that records calls, requests and sleeps instead of
 * touching hardware. The usual path is to add boards to the bus, run StartInitialization, then
 * work on a found board through its handle or a context. Sleeps are compared as exact lists or
 * counts, so a change to the bridge's waiting shows up here. Tests that read an identification
 * image first point the global VPDLib at a library of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "VX9/Interface/KATBridge.h"
#include "VX9/Interface/tests/KPlxTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "tests/support/KScriptedUsbBus.h"

using rozozi::test::ScriptedDevice;
using rozozi::test::ScriptedUsbBackend;

namespace {

// Returned by value, so a test can alter its copy before adding it to the bus.
ScriptedDevice UsbBoard() {
    ScriptedDevice board;
    board.release = 0x0001;
    board.firmware = 'P';
    return board;
}

class KATBridgeTest : public ::testing::Test {
protected:
    KATBridgeTest() {
        auto backend = std::make_unique<ScriptedUsbBackend>();
        // Taken before the move: the bridge owns the backend afterwards, and usb stays valid only
        // as long as the bridge lives.
        usb = backend.get();
        bridge = std::make_unique<KATBridge>(std::move(backend));
    }
    // Tests point VPDLib at a local library that is gone once the test body ends, so the pointer
    // must not survive into the next test.
    ~KATBridgeTest() override { VPDLib = nullptr; }

    size_t Count(const std::string& call) const {
        return static_cast<size_t>(std::count(usb->calls.begin(), usb->calls.end(), call));
    }
    // A device of the n-th found board with its descriptor lines.
    plxtest::KWindowBoard& Device(size_t n, const std::string& descriptor = "") {
        devices.push_back(std::make_unique<plxtest::KWindowBoard>(bridge->Boards().at(n).handle,
                                                                  KVPD_USB_BOARD, descriptor));
        return *devices.back();
    }

    ScriptedUsbBackend* usb = nullptr;
    std::unique_ptr<KATBridge> bridge;
    // Declared after bridge and so destroyed before it, while the board handles they were built
    // with still have their bridge.
    std::vector<std::unique_ptr<plxtest::KWindowBoard>> devices;
};

}  // namespace

TEST_F(KATBridgeTest, DiscoveryResetsTheBoardsWaitsForThemAndOpensThem) {
    usb->Add(UsbBoard());
    ScriptedDevice other = UsbBoard();
    // A second vendor, to show that it is accepted as well.
    other.vendor = 0x5B1C;
    usb->Add(other);
    ScriptedDevice watchdog = UsbBoard();
    watchdog.release = 0x000F;  // a watchdog, not a board
    usb->Add(watchdog);
    // The scripted changes add up to 0 + 1 + 0 + 1 = 2, as many as the boards that were reset,
    // which is when the waiting may end.
    usb->deviceChanges = {0, 1, 0, 1};
    bridge->StartInitialization();
    EXPECT_EQ(bridge->GetErrorText(), "");
    ASSERT_EQ(bridge->Boards().size(), 2u);
    EXPECT_EQ(bridge->Boards()[0].kind, KVPD_USB_BOARD);
    EXPECT_EQ(bridge->Boards()[0].slot, -1);
    EXPECT_EQ(Count("reset"), 2u);
    EXPECT_EQ(Count("set_configuration 0"), 2u);
    EXPECT_EQ(Count("set_configuration 1"), 2u);
    EXPECT_EQ(Count("claim_interface 0"), 2u);
    // 1 s, then rounds of 500 ms until both came back, then 2 s.
    EXPECT_EQ(usb->sleeps, (std::vector<unsigned>{1000, 500, 500, 500, 2000}));
    EXPECT_EQ(usb->OpenHandles(), 2);
    // Marking a board used keeps its handle open through FinishInitialization: the two open
    // handles drop to one, that of devices[1], although the list itself is emptied.
    bridge->Boards()[1].used = true;
    bridge->FinishInitialization();
    EXPECT_TRUE(bridge->Boards().empty());
    EXPECT_EQ(usb->OpenHandles(), 1);
    EXPECT_EQ(usb->devices[1]->openHandles, 1);
}

TEST_F(KATBridgeTest, ABoardThatCannotBeOpenedEndsTheDiscoveryWithItsText) {
    struct Row {
        int opens;  // the reset pass takes one
        int configuration;
        int claim;
        const char* text;
    };
    // With opens at 1 the reset pass uses up the only open and the next one fails. With 4 the
    // opening succeeds, so the configuration and claim failures can be reached.
    for (const Row& row : {Row{1, 0, 0, "Could not initialize one of more qatusb devices"},
                           Row{4, -1, 0, "Could not set qatusb device interface configuration"},
                           Row{4, 0, -1, "Could not claim qatusb device interface"}}) {
        auto backend = std::make_unique<ScriptedUsbBackend>();
        ScriptedDevice board = UsbBoard();
        board.opens = row.opens;
        board.configurationResult = row.configuration;
        board.claimResult = row.claim;
        backend->Add(board);
        // The reference stays usable after the move, because the bridge keeps the same backend
        // object.
        ScriptedUsbBackend& bus = *backend;
        KATBridge refused(std::move(backend));
        refused.StartInitialization();
        EXPECT_EQ(refused.GetErrorText(), row.text);
        EXPECT_TRUE(refused.Boards().empty());
        // Each failure must also give back what had been opened, not just report its text.
        EXPECT_EQ(bus.OpenHandles(), 0) << row.text;
    }
}

TEST_F(KATBridgeTest, WithoutABusNothingIsFoundAndNothingFails) {
    usb->busses = 0;
    usb->Add(UsbBoard());
    bridge->StartInitialization();
    EXPECT_EQ(bridge->GetErrorText(), "");
    EXPECT_TRUE(bridge->Boards().empty());
    // The exact list shows that the search stops after the bus count, before looking for devices,
    // though a board was added.
    EXPECT_EQ(usb->calls, (std::vector<std::string>{"init", "find_busses"}));
}

TEST_F(KATBridgeTest, TheProbeTellsTheRunningFirmware) {
    // Add returns the bus's own device, so the answers set in the loop below take effect after the
    // discovery.
    ScriptedDevice& board = usb->Add(UsbBoard());
    bridge->StartInitialization();
    auto context = bridge->CreateContext(&Device(0), 0);
    struct Row {
        uint8_t answer;
        int result;
        int expected;
    };
    // The last row carries a valid 'P' with a failed transfer and must give 1, not 0: the byte
    // counts only when the transfer succeeded.
    for (const Row& row : {Row{'B', 1, 4}, Row{'P', 1, 0}, Row{'X', 1, 1}, Row{'P', -5, 1}}) {
        board.firmware = row.answer;
        board.firmwareResult = row.result;
        EXPECT_EQ(bridge->PingDevice(context.get(), 300), row.expected) << row.answer;
    }
    // This is the request of the last row; the 300 given to PingDevice arrives unchanged as its
    // timeout.
    const rozozi::test::Request& last = usb->requests.back();
    EXPECT_EQ(last.requestType, 0xC0);
    EXPECT_EQ(last.request, 0x33);
    EXPECT_EQ(last.size, 1);
    EXPECT_EQ(last.timeout, 300);
    // A context that is not the bridge's own kind gives the same 1 as a failed probe.
    KBridgeContext foreign;
    EXPECT_EQ(bridge->PingDevice(&foreign, 300), 1);
}

TEST_F(KATBridgeTest, BulkTransfersAreBoundByTheContextsLargestTransfer) {
    ScriptedDevice& board = usb->Add(UsbBoard());
    bridge->StartInitialization();
    // A configured 100 yields a limit of 256 and 800 yields 512, so the packet of 300 bytes below
    // is too long for one context and fits the other.
    auto small = bridge->CreateContext(&Device(0, "ATDataCtxSize=100\n"), 0);
    auto large = bridge->CreateContext(&Device(0, "ATDataCtxSize=800\n"), 0);
    EXPECT_EQ(dynamic_cast<KATContext&>(*small).maxTransfer, 256);
    EXPECT_EQ(dynamic_cast<KATContext&>(*large).maxTransfer, 512);
    std::vector<uint8_t> packet(300, 0x42);
    usb->calls.clear();
    EXPECT_EQ(bridge->WriteBuffer(small.get(), -1, packet.data(), 300), -1);
    EXPECT_EQ(bridge->ReadBuffer(small.get(), -1, packet.data(), 300), -1);
    // The refusal comes before any bus call, so no part of an oversized packet is sent.
    EXPECT_TRUE(usb->calls.empty());
    EXPECT_EQ(bridge->WriteBuffer(large.get(), -1, packet.data(), 300), 300);
    ASSERT_EQ(board.bulkOut.size(), 1u);
    EXPECT_EQ(board.bulkOut[0], packet);
    board.bulkIn.push_back({1, 2, 3});
    uint8_t in[16] = {};
    // Returns the bytes received, 3, not the 16 asked for. The next read finds the queue empty and
    // passes the bus's negative result on.
    EXPECT_EQ(bridge->ReadBuffer(small.get(), -1, in, 16), 3);
    EXPECT_EQ(in[2], 3);
    EXPECT_EQ(bridge->ReadBuffer(small.get(), -1, in, 16), -110);
    EXPECT_EQ(usb->calls, (std::vector<std::string>{"bulk_write 1", "bulk_read 130", "bulk_read 130"}));
    KBridgeContext foreign;
    EXPECT_EQ(bridge->WriteBuffer(&foreign, -1, packet.data(), 1), -1);
    EXPECT_EQ(bridge->WaitIntr(small.get(), 10), 0);
    EXPECT_TRUE(bridge->SetAddr(small.get(), 0x4000));
}

TEST_F(KATBridgeTest, TheIdentificationImageEndsWithTheBoardsVendorAndProduct) {
    BDILib library(VX9_BDI_SO);
    VPDLib = &library;
    ScriptedDevice board = UsbBoard();
    // A different value at each position, so a byte copied to the wrong place is noticed.
    for (size_t n = 0; n < board.vpd.size(); ++n)
        board.vpd[n] = static_cast<uint8_t>(n);
    // Low byte first: 0x30 * 256 + 0x39 = 12288 + 57 = 12345. Bytes 5 and 6 keep their non-zero
    // fill, so the match also shows that they are not part of the serial.
    board.vpd[3] = 0x39;  // serial 12345
    board.vpd[4] = 0x30;
    board.vpd[2] = 14;    // board type
    usb->Add(board);
    bridge->StartInitialization();
    // Starts as another kind, so the check below proves that the call wrote it.
    KVPD_Device_Type kind = KVPD_PCI9030;
    int length = 0;
    const uint8_t* image = bridge->StartDeviceVPD(&kind, bridge->Boards()[0].handle, &length);
    EXPECT_EQ(kind, KVPD_USB_BOARD);
    // The 128 bytes read from the board plus 4 that the bridge appends.
    ASSERT_EQ(length, 132);
    EXPECT_TRUE(std::equal(board.vpd.begin(), board.vpd.end(), image));
    EXPECT_EQ(std::vector<uint8_t>(image + 128, image + 132),
              (std::vector<uint8_t>{0x00, 0x60, 0x4D, 0x7E}));
    EXPECT_EQ(bridge->GetSerialNumber(kind, image), 12345);
    EXPECT_EQ(bridge->GetDeviceType(kind, image), 14);
    EXPECT_EQ(usb->requests.back().request, 0x32);
    EXPECT_EQ(usb->requests.back().size, 128);

    // Changes the device on the bus, since the local board was only the pattern for it.
    usb->devices[0]->vpd.resize(100);  // fewer bytes than the image needs
    EXPECT_THROW(bridge->StartDeviceVPD(&kind, bridge->Boards()[0].handle, &length),
                 KBaseException);
}

TEST_F(KATBridgeTest, AHardResetSendsTheBoardToItsBootloaderAndMarksItGone) {
    ScriptedDevice& board = usb->Add(UsbBoard());
    bridge->StartInitialization();
    KBoardHandle handle = bridge->Boards()[0].handle;
    ASSERT_TRUE(bridge->Reset(handle, true));
    EXPECT_EQ(board.restarts, 1);
    EXPECT_EQ(usb->requests.back().requestType, 0x40);
    EXPECT_EQ(usb->requests.back().timeout, 250);
    // The handle object outlives the USB handle: it is still readable and marked gone, while no
    // handle remains open on the bus.
    EXPECT_TRUE(static_cast<KATBoardHandle*>(handle)->gone);
    EXPECT_EQ(usb->OpenHandles(), 0);
    // A context can still be made for a gone board; the failure comes with the first transfer.
    auto context = bridge->CreateContext(&Device(0), 0);
    uint8_t byte = 0;
    EXPECT_EQ(bridge->WriteBuffer(context.get(), -1, &byte, 1), -1);  // nothing to send to
    BDILib library(VX9_BDI_SO);
    VPDLib = &library;
    int length = 0;
    EXPECT_THROW(bridge->StartDeviceVPD(nullptr, handle, &length), KBaseException);
}

TEST_F(KATBridgeTest, ARestartedBoardIsFoundAgainByItsIdentificationImage) {
    BDILib library(VX9_BDI_SO);
    VPDLib = &library;
    ScriptedDevice first = UsbBoard();
    // The images of the two boards differ in byte 3, the low byte of the serial, and that alone
    // must tell them apart.
    first.vpd[3] = 1;
    ScriptedDevice second = UsbBoard();
    second.vpd[3] = 2;
    usb->Add(first);
    usb->Add(second);
    bridge->StartInitialization();
    plxtest::KWindowBoard& device = Device(1);
    int length = 0;
    const uint8_t* image = bridge->StartDeviceVPD(nullptr, device.GetBoardHandle(), &length);
    // A copy of the image, which is later compared with the boards found and altered to make an
    // unknown one.
    const std::vector<uint8_t> vpd(image, image + length);
    std::unique_ptr<KBridgeContext> context = bridge->CreateContext(&device, 0);
    bridge->Reset(device.GetBoardHandle(), true);
    // Drops the waits of the discovery, so that only those of the rescan are compared.
    usb->sleeps.clear();
    ASSERT_TRUE(bridge->ReScanDevice(vpd, context, &device));
    ASSERT_NE(context, nullptr);
    // The device keeps its handle object, which the rescan fills again with the USB device it
    // found.
    auto* holder = static_cast<KATBoardHandle*>(device.GetBoardHandle());
    EXPECT_FALSE(holder->gone);
    EXPECT_EQ(holder->device.device, usb->devices[1].get());
    EXPECT_EQ(usb->sleeps, (std::vector<unsigned>{5000}));
    // The other board was opened to compare and closed again.
    EXPECT_EQ(usb->devices[0]->openHandles, 1);  // its own from the discovery
    EXPECT_EQ(usb->devices[1]->openHandles, 1);

    std::vector<uint8_t> unknown = vpd;
    // No board on the bus has 9 there, so the rescan gives up after ten waits, returns false and
    // leaves the context null, although the call before had filled it.
    unknown[3] = 9;
    usb->sleeps.clear();
    EXPECT_FALSE(bridge->ReScanDevice(unknown, context, &device));
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(usb->sleeps.size(), 10u);
}
