/*
 * Runs the static KPlxAPI calls against a simulated driver that has device nodes and logs the
 * requests it gets. A scan builds one table of boards, DeviceFind fills a key from that table,
 * DeviceOpen turns the key into a device object, and the remaining calls mostly work on that
 * object. The tests check the returned status together with the request log, since a call with bad
 * arguments must be refused before it reaches the driver. Simulated boards have to be added before
 * the first scan to be found.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "VX9/Interface/tests/KPlxTestSupport.h"

using namespace plxtest;
using namespace plxdrv;

namespace {

// Matches any board. DeviceId uses 0 and the other ids use PlxFieldIgnore, so both forms of the
// wildcard are exercised. The tag stays 0 until a search sets it.
PLX_DEVICE_KEY AnyBoard() {
    PLX_DEVICE_KEY key{};
    key.VendorId = PlxFieldIgnore;
    key.DeviceId = 0;
    key.SubVendorId = PlxFieldIgnore;
    key.SubDeviceId = PlxFieldIgnore;
    return key;
}

// Both fixtures add nothing and only group the tests by name. The board table is static and
// outlives a test, so KPlxFixture has to provide a fresh one each time.
class KPlxScan : public KPlxFixture {};
class KPlxDevice : public KPlxFixture {};

}  // namespace

TEST_F(KPlxScan, WithoutANodeSearchAndOpenFindNoDriverAndTheScanIsNotRepeated) {
    PLX_DEVICE_KEY key = AnyBoard();
    PLX_DEVICE_OBJECT object{};
    // The first search runs the scan itself, without a call to Initialize. An empty result still
    // counts as initialized.
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceFind(&key, 0), ApiNoActiveDriver);
    EXPECT_EQ(KPlxAPI::Initialized, 1u);
    EXPECT_EQ(KPlxAPI::BoardCount, 0u);
    // A board that appears later is not seen: the table is built once.
    driver.AddBoard(Pci9030(0));
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceFind(&key, 0), ApiNoActiveDriver);
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceOpen(&key, &object), ApiNoActiveDriver);
    // The null check comes before the driver check, otherwise this would be ApiNoActiveDriver too.
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceFind(nullptr, 0), ApiNullParam);
    EXPECT_TRUE(driver.Requests().empty());
}

TEST_F(KPlxScan, OnlyBoardsWhoseChipMatchesTheirNodeAreKeptInScanOrder) {
    // The arguments are the minor number, the bus and the slot. This board sits at a 9030 node but
    // reports the other chip.
    KSimulatedPlxBoard wrongChip = Pci9030(0, 5, 1);
    wrongChip.chip = 0x8311;
    driver.AddBoard(wrongChip);
    KSimulatedPlxBoard silent = Pci9030(1, 6, 1);
    // The chip is right here, but the request for the subsystem identity fails, which is also
    // enough to drop the board.
    silent.failing.insert(kprSubsystemIdentity);
    driver.AddBoard(silent);
    driver.AddBoard(Pex8311(3, 7, 2));
    // Minors 2 to 6 have no node, so the scan must go on past a gap to find this one. It is added
    // after the 8311 board and still comes first in the table.
    driver.AddBoard(Pci9030(7, 8, 3));
    KPlxAPI::Initialize();
    ASSERT_EQ(KPlxAPI::BoardCount, 2u);
    EXPECT_EQ(KPlxAPI::DriverFound, 1u);
    // The 9030 kind's nodes come first, then the 8311 kind's.
    EXPECT_EQ(KPlxAPI::Boards[0].minor, 7u);
    EXPECT_EQ(KPlxAPI::Boards[0].kind, 0u);
    EXPECT_EQ(KPlxAPI::Boards[0].bus, 8u);
    EXPECT_EQ(KPlxAPI::Boards[0].slot, 3u);
    EXPECT_EQ(KPlxAPI::Boards[1].minor, 3u);
    EXPECT_EQ(KPlxAPI::Boards[1].kind, 1u);
    EXPECT_EQ(KPlxAPI::Boards[1].device, 0x86E1u);
    EXPECT_EQ(KPlxAPI::Boards[1].subVendor, 0x7E4Du);
    // The entry after the last kept board must look unused, with nothing left over from the
    // dropped ones.
    EXPECT_EQ(KPlxAPI::Boards[2].inUse, 0u);
    EXPECT_EQ(KPlxAPI::Boards[2].handle, -1);
    // The dropped boards' nodes were closed again.
    EXPECT_EQ(driver.OpenCount(), 2);
    // The second index is the slot, not the minor number. A dropped board leaves its place null.
    EXPECT_EQ(KPlxAPI::BoardsByBus[8][3], &KPlxAPI::Boards[0]);
    EXPECT_EQ(KPlxAPI::BoardsByBus[5][1], nullptr);
}

TEST_F(KPlxScan, SearchSkipsTheFirstMatchesAndMarksAKeyThatFoundNothing) {
    driver.AddBoard(Pci9030(0, 1, 1));
    driver.AddBoard(Pex8311(0, 2, 1));
    PLX_DEVICE_KEY key{};
    // Filling with 0xFF sets each id to the ignored value, so SubDeviceId alone decides, and both
    // boards match it.
    std::memset(&key, 0xFF, sizeof key);
    key.SubDeviceId = 0x6000;
    struct Row {
        uint8_t n;
        PLX_STATUS status;
        uint8_t index;
    };
    // Two boards match, so 0 and 1 select them in table order. Skipping 2 leaves nothing and marks
    // the key, while 3 is refused with a different status.
    for (const Row& row : {Row{0, ApiSuccess, 0}, Row{1, ApiSuccess, 1}, Row{2, ApiInvalidDevice, 0},
                           Row{3, ApiFailed, 0}}) {
        // A search writes its result into the key, so each row starts from a copy of the original.
        PLX_DEVICE_KEY found = key;
        EXPECT_EQ(KPlxAPI::PlxPci_DeviceFind(&found, row.n), row.status) << int(row.n);
        if (row.status == ApiSuccess) {
            EXPECT_EQ(found.IsValidTag, PlxTagValid);
            EXPECT_EQ(found.ApiIndex, row.index);
            EXPECT_EQ(found.bus, KPlxAPI::Boards[row.index].bus);
            // DeviceNumber takes the minor number, although bus beside it is the PCI bus.
            EXPECT_EQ(found.DeviceNumber, KPlxAPI::Boards[row.index].minor);
            EXPECT_EQ(found.DeviceId, KPlxAPI::Boards[row.index].device);
        } else if (row.status == ApiInvalidDevice) {
            EXPECT_EQ(found.IsValidTag, PlxTagNotFound);
        }
    }
    // Each id of the key must match, unless it is 0 or 0xFFFF.
    PLX_DEVICE_KEY other = key;
    other.DeviceId = 0x86E1;
    ASSERT_EQ(KPlxAPI::PlxPci_DeviceFind(&other, 0), ApiSuccess);
    // The result is the place in the table, not the number of the match: this is the first match,
    // at index 1.
    EXPECT_EQ(other.ApiIndex, 1);
    other = key;
    other.SubDeviceId = 0x1234;
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceFind(&other, 0), ApiInvalidDevice);
    EXPECT_EQ(other.IsValidTag, PlxTagNotFound);
}

TEST_F(KPlxDevice, ACloseInvalidatesTheObjectAndAnOpenReopensThePex8311ByItsOtherNode) {
    // The reference is used again after another AddBoard, so the simulated driver must not move
    // its boards when it adds one.
    KSimulatedPlxBoard& board = driver.AddBoard(Pex8311(4));
    PLX_DEVICE_OBJECT object = OpenBoard(0);
    uint16_t chip = 0;
    // Starts at 9 to show that the 0 expected below was really written.
    uint8_t revision = 9;
    ASSERT_EQ(KPlxAPI::PlxPci_ChipTypeGet(&object, &chip, &revision), ApiSuccess);
    EXPECT_EQ(chip, 0x8311);
    EXPECT_EQ(revision, 0);
    EXPECT_EQ(KPlxAPI::PlxPci_ChipTypeGet(&object, nullptr, &revision), ApiNullParam);
    ASSERT_EQ(KPlxAPI::PlxPci_DeviceClose(&object), ApiSuccess);
    // Both indexes get values that name no board, so each later call with this object is refused,
    // a second close included.
    EXPECT_EQ(object.ApiIndex, 0xFF);
    EXPECT_EQ(object.Index, 0xFFFFFFFFu);
    EXPECT_EQ(driver.OpenCount(), 0);
    uint32_t word = 0;
    EXPECT_EQ(KPlxAPI::PlxPci_ChipTypeGet(&object, &chip, &revision), ApiInvalidDeviceInfo);
    EXPECT_EQ(KPlxAPI::PlxPci_EepromReadByOffset(&object, 0, &word), ApiInvalidDeviceInfo);
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceClose(&object), ApiInvalidDeviceInfo);

    PLX_DEVICE_KEY key = AnyBoard();
    // The table outlives the close, so the board is found again without a new scan.
    ASSERT_EQ(KPlxAPI::PlxPci_DeviceFind(&key, 0), ApiSuccess);
    // The search reads only the table and has already succeeded; it is the open that needs the
    // node, and it works again once the file is back.
    std::filesystem::remove(driver.NodePath(board, true));
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceOpen(&key, &object), ApiFailed);
    driver.AddBoard(Pex8311(5));  // makes no difference to the table
    std::ofstream(driver.NodePath(board, true)).put('\0');
    ASSERT_EQ(KPlxAPI::PlxPci_DeviceOpen(&key, &object), ApiSuccess);
    EXPECT_EQ(KPlxAPI::PlxPci_ChipTypeGet(&object, &chip, &revision), ApiSuccess);

    PLX_DEVICE_KEY untagged = key;
    untagged.IsValidTag = 0;
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceOpen(&untagged, &object), ApiFailed);
    // No scanned board has index 1: the one with minor 5 was added after the table had been built.
    untagged.ApiIndex = 1;
    untagged.DeviceNumber = 4;
    EXPECT_EQ(KPlxAPI::PlxPci_DeviceOpen(&untagged, &object), ApiInvalidDeviceInfo);
}

TEST_F(KPlxDevice, EepromWordsAreReadAtMultiplesOfFourOnly) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pci9030(0));
    board.eeprom[4] = 0xA1B2C3D4;
    PLX_DEVICE_OBJECT object = OpenBoard(0);
    // Drops the requests made by opening the board, so that the check below covers only the two
    // refused reads.
    driver.ClearRequests();
    uint32_t word = 0;
    EXPECT_EQ(KPlxAPI::PlxPci_EepromReadByOffset(&object, 2, &word), ApiInvalidOffset);
    EXPECT_EQ(KPlxAPI::PlxPci_EepromReadByOffset(&object, 4, nullptr), ApiNullParam);
    EXPECT_TRUE(driver.Requests().empty());
    ASSERT_EQ(KPlxAPI::PlxPci_EepromReadByOffset(&object, 4, &word), ApiSuccess);
    EXPECT_EQ(word, 0xA1B2C3D4u);
    ASSERT_EQ(Seen(kprEepromRead).size(), 1u);
    EXPECT_EQ(Seen(kprEepromRead)[0].words[4], 4u);  // word 5 of the record
    PLX_STATUS status = 0;
    EXPECT_TRUE(KPlxAPI::PlxPci_EepromPresent(&object, &status));
    EXPECT_EQ(status, ApiSuccess);
    board.eepromPresent = false;
    // A missing EEPROM is an answer and not an error: the result is false while the status stays
    // ApiSuccess.
    EXPECT_FALSE(KPlxAPI::PlxPci_EepromPresent(&object, &status));
    EXPECT_EQ(status, ApiSuccess);
}

TEST_F(KPlxDevice, DmaIsRefusedOnAPci9030WithoutARequest) {
    driver.AddBoard(Pci9030(0));
    PLX_DEVICE_OBJECT object = OpenBoard(0);
    driver.ClearRequests();
    PLX_DMA_PROP properties{1, 6};
    uint8_t buffer[4] = {};
    // Channel, buffer and length are all usable, so the chip alone can be the reason for the
    // refusals.
    PLX_DMA_PARAMS parameters{reinterpret_cast<uintptr_t>(buffer), 0, sizeof buffer, 0};
    EXPECT_EQ(KPlxAPI::PlxPci_DmaChannelOpen(&object, 0, &properties), ApiUnsupportedFunction);
    EXPECT_EQ(KPlxAPI::PlxPci_DmaChannelClose(&object, 0), ApiUnsupportedFunction);
    EXPECT_EQ(KPlxAPI::PlxPci_DmaTransferUserBuffer(&object, 0, &parameters, 10),
              ApiUnsupportedFunction);
    EXPECT_EQ(KPlxAPI::PlxPci_DmaControl(&object, 0, 3), ApiUnsupportedFunction);
    EXPECT_TRUE(driver.Requests().empty());
}

TEST_F(KPlxDevice, DmaOnAPex8311SendsTheModeWordAndTheDriversCommandCodes) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pex8311(0));
    PLX_DEVICE_OBJECT object = OpenBoard(0);
    driver.ClearRequests();
    PLX_DMA_PROP properties{1, 6};
    ASSERT_EQ(KPlxAPI::PlxPci_DmaChannelOpen(&object, 1, &properties), ApiSuccess);
    ASSERT_EQ(Seen(kprDmaOpen).size(), 1u);
    // The request carries the channel and then the mode word, and the simulated board stores that
    // word under the same channel.
    EXPECT_EQ(Seen(kprDmaOpen)[0].words, (std::vector<uint32_t>{1, 0x00020019}));
    EXPECT_EQ(board.dmaMode[1], 0x00020019u);

    struct Row {
        uint32_t command;
        PLX_STATUS status;
        int driverCode;  // -1: no request
    };
    // The caller's commands and the driver's codes are numbered differently: 0, 2 and 3 become 0,
    // 1 and 2. Commands 1 and 4 are refused without a request, so a plain pass-through would fail
    // here.
    for (const Row& row : {Row{0, ApiSuccess, 0}, Row{2, ApiSuccess, 1}, Row{3, ApiSuccess, 2},
                           Row{1, ApiFailed, -1}, Row{4, ApiFailed, -1}}) {
        driver.ClearRequests();
        EXPECT_EQ(KPlxAPI::PlxPci_DmaControl(&object, 1, row.command), row.status) << row.command;
        const auto seen = Seen(kprDmaControl);
        if (row.driverCode < 0) {
            EXPECT_TRUE(seen.empty()) << row.command;
        } else {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].words, (std::vector<uint32_t>{1, uint32_t(row.driverCode)}));
        }
    }
    // The transfer's direction flag is the driver's reverse.
    uint8_t buffer[4] = {1, 2, 3, 4};
    PLX_DMA_PARAMS parameters{reinterpret_cast<uintptr_t>(buffer), 0x10, sizeof buffer,
                              PlxDmaHostToLocal};
    driver.ClearRequests();
    board.ports[0].address = 0x4000;
    ASSERT_EQ(KPlxAPI::PlxPci_DmaTransferUserBuffer(&object, 1, &parameters, 1000), ApiSuccess);
    ASSERT_EQ(Seen(kprDmaTransfer).size(), 1u);
    EXPECT_EQ(Seen(kprDmaTransfer)[0].words[3], 1u);
    // An empty transfer gets the status used for a missing argument, even though the buffer
    // pointer is valid.
    parameters.ByteCount = 0;
    EXPECT_EQ(KPlxAPI::PlxPci_DmaTransferUserBuffer(&object, 1, &parameters, 1000), ApiNullParam);
}

TEST_F(KPlxDevice, NotificationsWaitOnTheRegisteredSource) {
    KSimulatedPlxBoard& board = driver.AddBoard(Pci9030(0));
    PLX_DEVICE_OBJECT object = OpenBoard(0);
    struct Row {
        PLX_INTERRUPT interrupt;
        PLX_STATUS status;
        uint32_t source;
    };
    // The names do not line up: PlxDma1 selects Dma2Interrupt, while PlxLocal1 selects
    // Iop1Interrupt. When a local flag and the software flag are both set, the software source
    // wins. With no flag at all the registration fails.
    for (const Row& row : {Row{{0, PlxLocal1, 0, 0}, ApiSuccess, KPlxAPI::Iop1Interrupt},
                           Row{{0, PlxLocal2, 0, 0}, ApiSuccess, KPlxAPI::Iop2Interrupt},
                           Row{{0, PlxDma1, 0, 0}, ApiSuccess, KPlxAPI::Dma2Interrupt},
                           Row{{0, PlxLocal1, PlxSoftware, 0}, ApiSuccess, KPlxAPI::SwInterrupt},
                           Row{{0, 0, 0, 0}, ApiFailed, 0}}) {
        PLX_INTERRUPT interrupt = row.interrupt;
        PLX_NOTIFY_OBJECT notify{};
        EXPECT_EQ(KPlxAPI::PlxPci_NotificationRegisterFor(&object, &interrupt, &notify),
                  row.status);
        if (row.status == ApiSuccess) {
            EXPECT_EQ(notify.Source, row.source);
        }
    }
    PLX_INTERRUPT interrupt{0, PlxLocal2, 0, 0};
    PLX_NOTIFY_OBJECT notify{};
    ASSERT_EQ(KPlxAPI::PlxPci_NotificationRegisterFor(&object, &interrupt, &notify), ApiSuccess);
    // Raised before the wait begins, so the driver must remember it. The first wait uses it up and
    // the second, with a limit of 1, runs out.
    driver.Raise(board, KPlxAPI::Iop2Interrupt);
    EXPECT_EQ(KPlxAPI::PlxPci_NotificationWait(&object, &notify, 5000), ApiSuccess);
    EXPECT_EQ(KPlxAPI::PlxPci_NotificationWait(&object, &notify, 1), ApiWaitTimeout);
    // A driver error has to be told apart from a timeout, though both end the wait without an
    // interrupt.
    board.failing.insert(kprInterruptWait);
    EXPECT_EQ(KPlxAPI::PlxPci_NotificationWait(&object, &notify, 1), ApiFailed);
    EXPECT_EQ(KPlxAPI::PlxPci_NotificationWait(&object, nullptr, 1), ApiNullParam);
}

TEST_F(KPlxDevice, InterruptStatusFlagsAreReportedByChip) {
    KSimulatedPlxBoard& pci = driver.AddBoard(Pci9030(0));
    KSimulatedPlxBoard& pex = driver.AddBoard(Pex8311(0));
    PLX_DEVICE_OBJECT first = OpenBoard(0);
    PLX_DEVICE_OBJECT second = OpenBoard(1);
    // The same report must come from two different status layouts, so each board gets bits of its
    // own chip.
    pci.interruptStatus = 0x01 | 0x08 | 0x80;
    pex.interruptStatus = 0x00400000;
    // Filled with ones so that a flag the call forgets to clear shows up below.
    PLX_INTERRUPT seen{0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(KPlxAPI::PlxPci_NotificationStatus(&first, nullptr, &seen), ApiSuccess);
    EXPECT_EQ(seen.LocalAndDma, PlxLocal1 | PlxLocal2);
    EXPECT_EQ(seen.Software, PlxSoftware);
    EXPECT_EQ(seen.Flags0, 0);
    ASSERT_EQ(KPlxAPI::PlxPci_NotificationStatus(&second, nullptr, &seen), ApiSuccess);
    EXPECT_EQ(seen.LocalAndDma, PlxDma1);
    EXPECT_EQ(seen.Software, 0);
}

TEST_F(KPlxDevice, ConfigurationRegistersByLocationNeedTheScanAndAFoundBoard) {
    PLX_STATUS status = 0;
    // These calls do not start a scan, unlike a search. If this one did, the table would be built
    // empty and the board added next would never be found.
    EXPECT_EQ(KPlxAPI::PlxPci_PciRegisterRead(1, 2, 0, 0x48, &status), 0xFFFFFFFFu);
    EXPECT_EQ(status, ApiFailed);
    KSimulatedPlxBoard& board = driver.AddBoard(Pci9030(0, 1, 2));
    board.pciRegisters[0x48] = 0x55;
    KPlxAPI::Initialize();
    EXPECT_EQ(KPlxAPI::PlxPci_PciRegisterRead(1, 2, 0, 0x48, &status), 0x55u);
    EXPECT_EQ(status, ApiSuccess);
    // All ones could also be the content of a register, so only the status tells a failed read
    // from a good one.
    EXPECT_EQ(KPlxAPI::PlxPci_PciRegisterRead(1, 3, 0, 0x48, &status), 0xFFFFFFFFu);
    EXPECT_EQ(status, ApiInvalidDeviceInfo);
    // A bus number at the top of the byte's range must be answered like any other place without a
    // board.
    EXPECT_EQ(KPlxAPI::PlxPci_PciRegisterRead(255, 2, 0, 0x48, &status), 0xFFFFFFFFu);
    EXPECT_EQ(status, ApiInvalidDeviceInfo);
    EXPECT_EQ(KPlxAPI::PlxPci_PciRegisterWrite(1, 2, 0, 0x48, 0x66), ApiSuccess);
    EXPECT_EQ(board.pciRegisters[0x48], 0x66u);
    uint8_t major = 0, minor = 0, revision = 0;
    EXPECT_EQ(KPlxAPI::PlxPci_ApiVersion(&major, &minor, &revision), ApiSuccess);
    // Packs the three parts into one number, so 2, 2 and 0 give 220; the driver's own version
    // below gives 123 from 1, 2 and 3.
    EXPECT_EQ(major * 100 + minor * 10 + revision, 220);
    PLX_DEVICE_OBJECT object = OpenBoard(0);
    EXPECT_EQ(KPlxAPI::PlxPci_DriverVersion(&object, &major, &minor, &revision), ApiSuccess);
    EXPECT_EQ(major * 100 + minor * 10 + revision, 123);
}
