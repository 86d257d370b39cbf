/*
 * Finds the PCI boards behind the driver's nodes, keeps one record per board in a static table,
 * and turns each call into an ioctl on that board's handle. The scan runs on the first find or
 * open; a found key carries the board's table index, which opening copies into the device object.
 * Requests then pass through Checked, which maps the object back to its record, and mostly through
 * Send, which folds the driver's answer into a status. Requests by bus and slot look the board up
 * in a second table and build a temporary object. The tables, the counters and the handles are
 * shared by the whole process.
 */
#include "VX9/Interface/KPlxAPI.h"

#include <cstring>
#include <string>

#include "plxbus/KPlxDriver.h"

using namespace plxdrv;

// Found boards are packed at the front, in entries 0 to BoardCount - 1. The position is the
// ApiIndex handed to callers, so records must not move while device objects are in use.
KPlxAPI::KBoard KPlxAPI::Boards[KPlxAPI::MaxBoards];
// Points into Boards by bus and slot; null where the scan found nothing. With 255 rows, bus 255
// has no entry.
KPlxAPI::KBoard* KPlxAPI::BoardsByBus[255][32];
uint32_t KPlxAPI::BoardCount = 0;
// Set once any node opens, even if its board is then turned down. It separates "no driver" from
// "driver present, no matching board".
uint32_t KPlxAPI::DriverFound = 0;
uint32_t KPlxAPI::Initialized = 0;

namespace {

// Indexed by KKind, so the order must follow that enum.
constexpr uint16_t kChipOfKind[] = {0x9030, 0x8311};

// The handle needs its own value after the wipe: 0 would pass the "handle >= 0" tests as an open
// node, and Uninitialize would close it.
void Clear(KPlxAPI::KBoard& board) {
    board = {};
    board.handle = -1;
}

// Minor 3 of the name "kpci9030_" gives "<dir>/kpci9030_3".
std::string NodePath(const char* name, uint32_t minor) {
    return KPlxDriver::NodeDirectory() + "/" + name + std::to_string(minor);
}

// Whether a key field matches a board's id.
bool Matches(uint16_t field, uint32_t id) {
    // Zero works as a wildcard just like PlxFieldIgnore, so a search cannot ask for boards whose
    // id is 0.
    return field == 0 || field == PlxFieldIgnore || field == id;
}

}  // namespace

// ---- Board scan -------------------------------------------------------------

bool KPlxAPI::ScanNode(int index, KBoard& record) {
    // One running index covers both kinds: 0 to 19 are the PCI 9030 minors, 20 to 39 the PEX 8311
    // minors. Index 23 gives kind 1, minor 3.
    const uint32_t kind = static_cast<uint32_t>(index / MinorsPerKind);
    const uint32_t minor = static_cast<uint32_t>(index % MinorsPerKind);
    const int handle =
        KPlxDriver::Current().Open(NodePath(kind == kkPci9030 ? "kpci9030_" : "kpex8311_", minor)
                                       .c_str());
    if (handle < 0)
        return false;
    // Must come before the chip check, since a node that opens proves the driver is there whatever
    // board it serves.
    DriverFound = 1;
    record.handle = handle;
    record.inUse = 1;
    uint32_t location = 0, identity = 0, subsystem = 0, chip = 0;
    KPlxDriver& driver = KPlxDriver::Current();
    // The chain stops at the first request that fails, and one failure is enough to drop the node.
    const bool answered = driver.Ioctl(handle, kprLocation, &location) == 0 &&
                          driver.Ioctl(handle, kprIdentity, &identity) == 0 &&
                          driver.Ioctl(handle, kprSubsystemIdentity, &subsystem) == 0 &&
                          driver.Ioctl(handle, kprChipType, &chip) == 0;
    // A node whose chip is not of its kind is some other board's driver.
    if (!answered || chip != kChipOfKind[kind]) {
        // Close comes first because Clear overwrites the handle. The emptied record is used again
        // for the next node, as the caller does not advance BoardCount.
        driver.Close(handle);
        Clear(record);
        return false;
    }
    // Location and ids arrive as two 16-bit halves. A location of 0x0003000A is bus 3, slot 10; an
    // identity of 0x30011234 is device 0x3001, vendor 0x1234.
    record.bus = location >> 16;
    record.slot = location & 0xFFFF;
    record.minor = minor;
    record.vendor = identity & 0xFFFF;
    record.device = identity >> 16;
    record.subVendor = subsystem & 0xFFFF;
    record.subDevice = subsystem >> 16;
    record.kind = kind;
    return true;
}

// DeviceFind and DeviceOpen call this on entry, and the Initialized flag makes repeats return at
// once. Boards that appear later stay unknown until Uninitialize has run. The handles opened by
// the scan are kept open for DeviceOpen.
void KPlxAPI::Initialize() {
    if (Initialized)
        return;
    BoardCount = 0;
    DriverFound = 0;
    for (int i = 0; i < MaxBoards; ++i) {
        // Clearing entry i cannot wipe a found board: BoardCount is at most i here, and found
        // boards lie below BoardCount. If only nodes 0 and 20 answer, they end up in entries 0 and
        // 1.
        Clear(Boards[i]);
        if (ScanNode(i, Boards[BoardCount]))
            ++BoardCount;
    }
    for (auto& bus : BoardsByBus)
        for (auto& slot : bus)
            slot = nullptr;
    // Runs from the last board to the first so that, if two records report the same location, the
    // one with the lower index is written last and stays.
    for (uint32_t n = BoardCount; n-- > 0;) {
        const KBoard& board = Boards[n];
        // Boards outside the table's range remain usable through a device object, but not through
        // the requests by bus and slot.
        if (board.bus < 255 && board.slot < 32)
            BoardsByBus[board.bus][board.slot] = &Boards[n];
    }
    Initialized = 1;
}

// Device objects still held by callers are refused afterwards, because BoardCount is 0 and Checked
// finds no index below it. They must be opened anew after the next scan.
void KPlxAPI::Uninitialize() {
    for (KBoard& board : Boards) {
        // The handle has to be closed before Clear replaces it with -1, or the node would stay
        // open with nothing left to close it.
        if (board.handle >= 0)
            KPlxDriver::Current().Close(board.handle);
        Clear(board);
    }
    for (auto& bus : BoardsByBus)
        for (auto& slot : bus)
            slot = nullptr;
    BoardCount = 0;
    DriverFound = 0;
    Initialized = 0;
}

// ---- Discovery and open -------------------------------------------------------

PLX_STATUS KPlxAPI::PlxPci_DeviceFind(PLX_DEVICE_KEY* key, uint8_t n) {
    // The scan sets DriverFound and BoardCount, so it has to come before both tests below.
    Initialize();
    if (!key)
        return ApiNullParam;
    if (!DriverFound)
        return ApiNoActiveDriver;
    // Past the found boards; n equal to their count still searches, so that
    // a key matched by every board reports that nothing more matched.
    if (n > BoardCount)
        return ApiFailed;
    unsigned skipped = 0;
    for (uint32_t i = 0; i < BoardCount; ++i) {
        const KBoard& board = Boards[i];
        if (!Matches(key->VendorId, board.vendor) || !Matches(key->DeviceId, board.device) ||
            !Matches(key->SubVendorId, board.subVendor) ||
            !Matches(key->SubDeviceId, board.subDevice))
            continue;
        // Counts matches, not boards. With n = 1 and boards 0 and 2 matching, board 0 is skipped
        // (0 < 1) and board 2 is returned (1 < 1 is false).
        if (skipped++ < n)
            continue;
        key->IsValidTag = PlxTagValid;
        key->bus = static_cast<uint8_t>(board.bus);
        key->slot = static_cast<uint8_t>(board.slot);
        key->VendorId = static_cast<uint16_t>(board.vendor);
        key->DeviceId = static_cast<uint16_t>(board.device);
        key->SubVendorId = static_cast<uint16_t>(board.subVendor);
        key->SubDeviceId = static_cast<uint16_t>(board.subDevice);
        // This index is what DeviceOpen uses to find the record again; at most 39, it fits the
        // byte.
        key->ApiIndex = static_cast<uint8_t>(i);
        key->DeviceNumber = static_cast<uint8_t>(board.minor);
        return ApiSuccess;
    }
    key->IsValidTag = PlxTagNotFound;
    return ApiInvalidDevice;
}

// Takes a key that DeviceFind has filled and writes a fresh device object. Objects opened for the
// same board share the record's single handle, so closing one also ends the others.
PLX_STATUS KPlxAPI::PlxPci_DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device) {
    Initialize();
    if (!key || !device)
        return ApiNullParam;
    if (!DriverFound)
        return ApiNoActiveDriver;
    // An unfound key is refused in two ways: ApiInvalidDeviceInfo if both its index and its device
    // number are non-zero, otherwise ApiFailed.
    if (key->IsValidTag != PlxTagValid)
        return key->ApiIndex != 0 && key->DeviceNumber != 0 ? ApiInvalidDeviceInfo : ApiFailed;
    if (key->ApiIndex >= BoardCount)
        return ApiFailed;
    KBoard& board = Boards[key->ApiIndex];
    if (board.kind != kkPci9030 && board.kind != kkPex8311)
        return ApiFailed;
    // Usually skipped, as the handle is still open from the scan. Only a board that DeviceClose
    // has closed needs its node opened again, by the minor kept in the record.
    if (board.handle < 0) {
        board.handle = KPlxDriver::Current().Open(
            NodePath(board.kind == kkPci9030 ? "kpci9030_" : "kpciex8311_", board.minor).c_str());
        if (board.handle < 0)
            return ApiFailed;
    }
    std::memset(device, 0, sizeof *device);
    device->IsValidTag = PlxTagValid;
    device->VendorId = static_cast<uint16_t>(board.vendor);
    device->DeviceId = static_cast<uint16_t>(board.device);
    device->SubVendorId = static_cast<uint16_t>(board.subVendor);
    device->SubDeviceId = static_cast<uint16_t>(board.subDevice);
    // ApiIndex and Index must hold the same number, as Checked compares them.
    device->ApiIndex = key->ApiIndex;
    device->DeviceNumber = static_cast<uint8_t>(board.minor);
    device->Index = key->ApiIndex;
    return ApiSuccess;
}

// Maps a device object to its record, or null if it cannot be used: null object, index past the
// found boards, the two indexes unequal, or the board closed. It does not look at IsValidTag,
// which lets ObjectAt hand over objects that carry indexes only.
KPlxAPI::KBoard* KPlxAPI::Checked(PLX_DEVICE_OBJECT* device) {
    if (!device || device->ApiIndex >= BoardCount || device->Index != device->ApiIndex)
        return nullptr;
    KBoard& board = Boards[device->ApiIndex];
    return board.handle >= 0 ? &board : nullptr;
}

PLX_STATUS KPlxAPI::PlxPci_DeviceClose(PLX_DEVICE_OBJECT* device) {
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    const int closed = KPlxDriver::Current().Close(board->handle);
    // The board counts as closed whatever Close answered. The object gets index 0xFF, which is
    // above any BoardCount (at most 40), so a second close returns ApiInvalidDeviceInfo.
    board->handle = -1;
    device->ApiIndex = 0xFF;
    device->Index = 0xFFFFFFFF;
    return closed == 0 ? ApiSuccess : ApiFailed;
}

// ---- Requests -----------------------------------------------------------------

PLX_STATUS KPlxAPI::Send(KBoard& board, unsigned long request, void* record) {
    return KPlxDriver::Current().Ioctl(board.handle, request, record) == 0 ? ApiSuccess
                                                                           : ApiFailed;
}

PLX_STATUS KPlxAPI::Word(PLX_DEVICE_OBJECT* device, unsigned long request, uint32_t* value) {
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    return Send(*board, request, value);
}

// Sends the offset in the first word and takes the register's value from the second. A failure
// returns 0xFFFFFFFF, which a register may also hold, so only the status tells the two apart; it
// may be null if the caller does not care.
uint32_t KPlxAPI::ReadPair(PLX_DEVICE_OBJECT* device, unsigned long request, uint16_t offset,
                           PLX_STATUS* status) {
    KBoard* board = Checked(device);
    PLX_STATUS result = ApiInvalidDeviceInfo;
    KPairRecord record{offset, 0xFFFFFFFF};
    if (board)
        result = Send(*board, request, &record);
    if (status)
        *status = result;
    return result == ApiSuccess ? record.second : 0xFFFFFFFF;
}

PLX_STATUS KPlxAPI::WritePair(PLX_DEVICE_OBJECT* device, unsigned long request, uint32_t first,
                              uint32_t second) {
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    // The record is local, so anything the driver writes back into it is dropped. Requests that
    // need an answer build their own record, as NotificationStatus does.
    KPairRecord record{first, second};
    return Send(*board, request, &record);
}

PLX_STATUS KPlxAPI::PlxPci_ChipTypeGet(PLX_DEVICE_OBJECT* device, uint16_t* chip,
                                       uint8_t* revision) {
    if (!Checked(device))
        return ApiInvalidDeviceInfo;
    if (!chip || !revision)
        return ApiNullParam;
    uint32_t answer = 0;
    // Both outputs are left untouched if the request fails; on success the revision is set to 0,
    // as the driver's answer supplies only the chip.
    const PLX_STATUS status = Word(device, kprChipType, &answer);
    if (status == ApiSuccess) {
        *chip = static_cast<uint16_t>(answer);
        *revision = 0;
    }
    return status;
}

// Shared by reads and writes: the request code alone decides whether the buffer is source or
// target. The buffer and count are tested before the device, so an empty access on a closed board
// gives ApiNullParam.
PLX_STATUS KPlxAPI::BarAccess(PLX_DEVICE_OBJECT* device, unsigned long request, uint8_t bar,
                              uint32_t offset, void* buffer, uint32_t count,
                              PLX_ACCESS_TYPE access) {
    if (!buffer || count == 0)
        return ApiNullParam;
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    // The values are matched to KBarRecord's fields by position, so their order must follow that
    // type.
    KBarRecord record{buffer, 0, bar, count, access, offset};
    return Send(*board, request, &record);
}

PLX_STATUS KPlxAPI::PlxPci_PciBarSpaceRead(PLX_DEVICE_OBJECT* device, uint8_t bar,
                                           uint32_t offset, void* buffer, uint32_t count,
                                           PLX_ACCESS_TYPE access) {
    return BarAccess(device, kprBarRead, bar, offset, buffer, count, access);
}

PLX_STATUS KPlxAPI::PlxPci_PciBarSpaceWrite(PLX_DEVICE_OBJECT* device, uint8_t bar,
                                            uint32_t offset, void* buffer, uint32_t count,
                                            PLX_ACCESS_TYPE access) {
    return BarAccess(device, kprBarWrite, bar, offset, buffer, count, access);
}

uint32_t KPlxAPI::PlxPci_PlxRegisterRead(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                         PLX_STATUS* status) {
    return ReadPair(device, kprRegisterRead, offset, status);
}

PLX_STATUS KPlxAPI::PlxPci_PlxRegisterWrite(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                            uint32_t value) {
    return WritePair(device, kprRegisterWrite, offset, value);
}

uint32_t KPlxAPI::PlxPci_PciRegisterReadFast(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                             PLX_STATUS* status) {
    return ReadPair(device, kprPciRead, offset, status);
}

PLX_STATUS KPlxAPI::PlxPci_PciRegisterWriteFast(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                                uint32_t value) {
    // An unusable device is answered with ApiNullParam here, before WritePair could report
    // ApiInvalidDeviceInfo.
    if (!Checked(device))
        return ApiNullParam;
    return WritePair(device, kprPciWrite, offset, value);
}

namespace {
// The device object of the board found at a location, for the requests by
// location.
bool ObjectAt(uint8_t bus, uint8_t slot, PLX_DEVICE_OBJECT& object) {
    // The range test must come first, as it keeps the lookup inside the 255 by 32 table.
    if (bus > 254 || slot > 31 || !KPlxAPI::BoardsByBus[bus][slot])
        return false;
    // Subtracting the start of the array turns the record's address back into its index, and the
    // two index fields are all that Checked needs.
    const auto index = static_cast<uint8_t>(KPlxAPI::BoardsByBus[bus][slot] - KPlxAPI::Boards);
    object = {};
    object.ApiIndex = index;
    object.Index = index;
    return true;
}
}  // namespace

// The function number is ignored. Unlike DeviceFind this never starts the scan: before one it
// reports ApiFailed, and after one a location without a board gives ApiInvalidDeviceInfo.
uint32_t KPlxAPI::PlxPci_PciRegisterRead(uint8_t bus, uint8_t slot, uint8_t, uint16_t offset,
                                         PLX_STATUS* status) {
    PLX_DEVICE_OBJECT object{};
    if (!Initialized || !ObjectAt(bus, slot, object)) {
        if (status)
            *status = Initialized ? ApiInvalidDeviceInfo : ApiFailed;
        return 0xFFFFFFFF;
    }
    return ReadPair(&object, kprPciRead, offset, status);
}

PLX_STATUS KPlxAPI::PlxPci_PciRegisterWrite(uint8_t bus, uint8_t slot, uint8_t, uint16_t offset,
                                            uint32_t value) {
    PLX_DEVICE_OBJECT object{};
    if (!Initialized)
        return ApiFailed;
    if (!ObjectAt(bus, slot, object))
        return ApiInvalidDeviceInfo;
    return WritePair(&object, kprPciWrite, offset, value);
}

PLX_STATUS KPlxAPI::PlxPci_EepromReadByOffset(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                              uint32_t* value) {
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    if (!value)
        return ApiNullParam;
    // Only whole 32-bit words can be read: offset 8 is accepted, offset 6 gives ApiInvalidOffset.
    if (offset % 4 != 0)
        return ApiInvalidOffset;
    KEepromRecord record{value, {0, 0, 0, 0}, offset};
    return Send(*board, kprEepromRead, &record);
}

// The status says only whether the device object was accepted; the driver's answer is in the
// return value. False together with ApiSuccess means that the board is open but the request did
// not succeed.
bool KPlxAPI::PlxPci_EepromPresent(PLX_DEVICE_OBJECT* device, PLX_STATUS* status) {
    KBoard* board = Checked(device);
    if (status)
        *status = board ? ApiSuccess : ApiInvalidDeviceInfo;
    return board && Send(*board, kprEepromPresent, nullptr) == ApiSuccess;
}

bool KPlxAPI::PlxPci_EepromProbe(PLX_DEVICE_OBJECT* device, PLX_STATUS* status) {
    return PlxPci_EepromPresent(device, status);
}

// ---- Interrupts ------------------------------------------------------------------

PLX_STATUS KPlxAPI::PlxPci_InterruptEnable(PLX_DEVICE_OBJECT* device, PLX_INTERRUPT* interrupt) {
    if (!interrupt)
        return ApiNullParam;
    return WritePair(device, kprInterruptControl, kicEnable, 0);
}

PLX_STATUS KPlxAPI::PlxPci_InterruptDisable(PLX_DEVICE_OBJECT* device, PLX_INTERRUPT* interrupt) {
    if (!interrupt)
        return ApiNullParam;
    return WritePair(device, kprInterruptControl, kicDisable, 0);
}

// Makes no driver call; it only translates the caller's flags into the source code that waiting
// and cancelling send later. One object holds one source, and the first match wins: LocalAndDma
// 0x0C, local 1 and 2 together, registers local 1 only.
PLX_STATUS KPlxAPI::PlxPci_NotificationRegisterFor(PLX_DEVICE_OBJECT* device,
                                                   PLX_INTERRUPT* interrupt,
                                                   PLX_NOTIFY_OBJECT* notify) {
    if (!interrupt || !notify)
        return ApiNullParam;
    if (!Checked(device))
        return ApiInvalidDeviceInfo;
    uint32_t source = 0;
    if (interrupt->Software & PlxSoftware)
        source = SwInterrupt;
    else if (interrupt->LocalAndDma & PlxLocal1)
        source = Iop1Interrupt;
    else if (interrupt->LocalAndDma & PlxLocal2)
        source = Iop2Interrupt;
    else if (interrupt->LocalAndDma & PlxDma0)
        source = Dma1Interrupt;
    else if (interrupt->LocalAndDma & PlxDma1)
        source = Dma2Interrupt;
    else
        return ApiFailed;
    // Source 0 is a real code (Iop1Interrupt), so the tag, not the source, shows that the object
    // is registered.
    notify->IsValidTag = PlxTagValid;
    notify->Source = source;
    return ApiSuccess;
}

PLX_STATUS KPlxAPI::PlxPci_NotificationWait(PLX_DEVICE_OBJECT* device, PLX_NOTIFY_OBJECT* notify,
                                            uint64_t timeoutMs) {
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    if (!notify)
        return ApiNullParam;
    // A time-out beyond 32 bits waits without limit (0).
    KPairRecord record{notify->Source,
                       timeoutMs >> 32 ? 0u : static_cast<uint32_t>(timeoutMs)};
    // Calls Ioctl directly because Send would turn the driver's answer 1, a time-out, into a plain
    // failure.
    const int answer = KPlxDriver::Current().Ioctl(board->handle, kprInterruptWait, &record);
    if (answer == 0)
        return ApiSuccess;
    return answer == 1 ? ApiWaitTimeout : ApiFailed;
}

PLX_STATUS KPlxAPI::PlxPci_NotificationCancel(PLX_DEVICE_OBJECT* device,
                                              PLX_NOTIFY_OBJECT* notify) {
    if (!Checked(device))
        return ApiInvalidDeviceInfo;
    if (!notify)
        return ApiNullParam;
    return WritePair(device, kprInterruptCancel, notify->Source, 0);
}

PLX_STATUS KPlxAPI::PlxPci_NotificationStatus(PLX_DEVICE_OBJECT* device, PLX_NOTIFY_OBJECT*,
                                              PLX_INTERRUPT* interrupt) {
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    if (!interrupt)
        return ApiNullParam;
    // The first word carries the command in and the flags out, so the record must be read back
    // after the call.
    KPairRecord record{kicStatus, 0};
    const PLX_STATUS status = Send(*board, kprInterruptControl, &record);
    if (status != ApiSuccess)
        return status;
    const uint32_t flags = record.first;
    *interrupt = {};
    // The two chips report in different bits. On a PCI 9030, flags 0x09 set LocalAndDma to 0x04 |
    // 0x08 = 0x0C.
    if (board->kind == kkPci9030) {
        if (flags & 0x01)
            interrupt->LocalAndDma |= PlxLocal1;
        if (flags & 0x08)
            interrupt->LocalAndDma |= PlxLocal2;
        if (flags & 0x40)
            interrupt->LocalAndDma |= 0x01;
        if (flags & 0x80)
            interrupt->Software |= PlxSoftware;
    } else {
        // The DMA flags sit in bits 16 to 23: flags 0x00200000 give 0x20 here, which is reported
        // as DMA 0.
        const uint8_t third = static_cast<uint8_t>(flags >> 16);
        if (third & 0x20)
            interrupt->LocalAndDma |= PlxDma0;
        if (third & 0x40)
            interrupt->LocalAndDma |= PlxDma1;
    }
    return ApiSuccess;
}

// ---- DMA (PEX 8311) ---------------------------------------------------------------

PLX_STATUS KPlxAPI::Pex8311Only(PLX_DEVICE_OBJECT* device, KBoard** board) {
    *board = Checked(device);
    if (!*board)
        return ApiInvalidDeviceInfo;
    // The board pointer is filled even when the kind is refused, so callers must go by the status
    // and not by the pointer.
    return (*board)->kind == kkPex8311 ? ApiSuccess : ApiUnsupportedFunction;
}

// Values too large for their field lose their upper bits instead of spilling into the next one: 18
// wait states go out as 2.
uint32_t KPlxAPI::DmaModeWord(const PLX_DMA_PROP& properties) {
    // Bits 0-1 local bus width, 2-5 internal wait states; bit 17 routes the
    // DMA interrupt to the PCI side.
    return (properties.LocalBusWidth & 0x3u) | ((properties.WaitStates & 0xFu) << 2) |
           (1u << 17);
}

PLX_STATUS KPlxAPI::PlxPci_DmaChannelOpen(PLX_DEVICE_OBJECT* device, uint8_t channel,
                                          PLX_DMA_PROP* properties) {
    KBoard* board = nullptr;
    if (const PLX_STATUS refused = Pex8311Only(device, &board); refused != ApiSuccess)
        return refused;
    if (!properties)
        return ApiNullParam;
    KPairRecord record{channel, DmaModeWord(*properties)};
    return Send(*board, kprDmaOpen, &record);
}

PLX_STATUS KPlxAPI::PlxPci_DmaChannelClose(PLX_DEVICE_OBJECT* device, uint8_t channel) {
    KBoard* board = nullptr;
    if (const PLX_STATUS refused = Pex8311Only(device, &board); refused != ApiSuccess)
        return refused;
    KPairRecord record{channel, 0};
    return Send(*board, kprDmaClose, &record);
}

PLX_STATUS KPlxAPI::PlxPci_DmaTransferUserBuffer(PLX_DEVICE_OBJECT* device, uint8_t channel,
                                                 PLX_DMA_PARAMS* parameters, uint32_t timeoutMs) {
    if (!parameters || parameters->ByteCount == 0 || parameters->UserVa == 0)
        return ApiNullParam;
    KBoard* board = nullptr;
    if (const PLX_STATUS refused = Pex8311Only(device, &board); refused != ApiSuccess)
        return refused;
    // The record's direction is the reverse of the caller's: host to board is 0 in the parameters
    // and 1 here. Any other value counts as board to host.
    KDmaRecord record{reinterpret_cast<void*>(static_cast<uintptr_t>(parameters->UserVa)),
                      timeoutMs,
                      channel,
                      parameters->ByteCount,
                      parameters->Direction == PlxDmaHostToLocal ? 1u : 0u,
                      parameters->LocalAddr};
    return Send(*board, kprDmaTransfer, &record);
}

PLX_STATUS KPlxAPI::PlxPci_DmaControl(PLX_DEVICE_OBJECT* device, uint8_t channel,
                                      uint32_t command) {
    KBoard* board = nullptr;
    if (const PLX_STATUS refused = Pex8311Only(device, &board); refused != ApiSuccess)
        return refused;
    uint32_t code = 0;
    // The driver numbers these commands differently: 0, 2 and 3 become 0, 1 and 2. Command 1 and
    // anything above 3 are refused without reaching the driver.
    switch (command) {
        case 0:
            code = 0;
            break;
        case 2:
            code = 1;
            break;
        case 3:
            code = 2;
            break;
        default:
            return ApiFailed;
    }
    KPairRecord record{channel, code};
    return Send(*board, kprDmaControl, &record);
}

// ---- Board ------------------------------------------------------------------------

PLX_STATUS KPlxAPI::PlxPci_DeviceReset(PLX_DEVICE_OBJECT* device) {
    KBoard* board = Checked(device);
    if (!board)
        return ApiInvalidDeviceInfo;
    // The handle and the record stay as they are, so the device object can still be used after the
    // reset.
    return Send(*board, kprBoardReset, nullptr);
}

PLX_STATUS KPlxAPI::PlxPci_DriverVersion(PLX_DEVICE_OBJECT* device, uint8_t* major,
                                         uint8_t* minor, uint8_t* revision) {
    if (!Checked(device))
        return ApiInvalidDeviceInfo;
    if (!major || !minor || !revision)
        return ApiNullParam;
    uint32_t version = 0;
    // One byte per part, below an unused top byte: 0x00020103 is version 2.1.3. A failed request
    // leaves all three outputs untouched.
    const PLX_STATUS status = Word(device, kprDriverVersion, &version);
    if (status == ApiSuccess) {
        *major = static_cast<uint8_t>(version >> 16);
        *minor = static_cast<uint8_t>(version >> 8);
        *revision = static_cast<uint8_t>(version);
    }
    return status;
}

// A fixed answer that needs neither scan nor device, so success here does not show that a driver
// is present.
PLX_STATUS KPlxAPI::PlxPci_ApiVersion(uint8_t* major, uint8_t* minor, uint8_t* revision) {
    if (!major || !minor || !revision)
        return ApiNullParam;
    *major = 2;
    *minor = 2;
    *revision = 0;
    return ApiSuccess;
}
