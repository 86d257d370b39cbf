/*
 * Drives the PCI boards for the mixer devices on top of KPlxAPI. StartInitialization opens and
 * lists the boards, FinishInitialization closes those not marked as used, and CreateContext then
 * gives each of a board's two interfaces its window, DMA channel and interrupt source. Reads and
 * writes go through BlockAccess and WordAccess, which continue from the position kept in the
 * context and select an address only when asked to or when the window is used up. Failed transfers
 * throw, while discovery and set-up mostly report through SetErrorStr. StopDevice ends DMA and
 * closes the board.
 */
#include "VX9/Interface/KPlxBridge.h"

#include <algorithm>
#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {

constexpr uint16_t kPci9030 = 0x9030;
constexpr uint16_t kPex8311 = 0x8311;
// The search itself accepts any device id, as a key can name only one; this list does the
// filtering afterwards.
constexpr uint16_t kBoardDeviceIds[] = {0x3001, 0x86E1};

// Local bus of the PEX 8311 DMA channels.
constexpr PLX_DMA_PROP kDmaProperties{1, 6};
constexpr uint32_t kDmaTimeoutMs = 1000;
// A command number of PlxPci_DmaControl, which passes it to the driver as code 2.
constexpr uint32_t kDmaAbort = 3;
constexpr unsigned kDmaAbortPauseMs = 100;

// PEX 8311 window of both interfaces.
constexpr uint32_t kPex8311AddressRegister = 0x10000;
// Upper bound for offset plus length, so a run of accesses may reach 0x7FFF but not 0x8000.
constexpr uint32_t kPex8311WindowEnd = 0x7FFF;

// Address bit that makes a block advance the address by its length in words.
constexpr int kDataMemory = 0x4000;

// Makes the statuses small numbers for messages: ApiFailed (0x201) shows as 1, ApiWaitTimeout
// (0x214) as 20.
int StatusCode(PLX_STATUS status) {
    return static_cast<int>(status) - 0x200;
}

KPlxContext& PlxContext(KBridgeContext* context) {
    // A null context also ends in the exception, since the cast of a null pointer yields null.
    auto* plx = dynamic_cast<KPlxContext*>(context);
    if (!plx)
        throw KBaseException("The context is not a PCI board context");
    return *plx;
}

KPlxBoardHandle& Board(KBoardHandle handle) {
    if (!handle)
        throw KBaseException("No PCI board handle");
    // This cast is not checked at run time, so the handle must be one that StartInitialization put
    // into a record; only null is caught.
    return *static_cast<KPlxBoardHandle*>(handle);
}

// The address an access continues from and where it ends.
int Advanced(int address, int length) {
    // With bit 0x4000 set, 64 bytes from 0x4000 lead to 0x4020, one step per 16-bit word. Without
    // it, a block of any length moves the address by 1.
    return address + ((address & kDataMemory) ? length / 2 : 1);
}

// Ties one LED of one chip to a register bit. litWhenSet gives the polarity: false means that the
// LED is lit while the bit is 0.
struct KLedRow {
    uint16_t chip;
    int led;
    bool pciRegister;  // a PCI configuration register, else a bridge register
    uint16_t offset;
    uint32_t bit;
    bool litWhenSet;
};
// SetLedState uses the first row that matches chip and LED, so a pair should appear once. LEDs
// without a row, such as 1 to 4 on a PEX 8311, are ignored.
constexpr KLedRow kLeds[] = {
    {kPci9030, 0, true, 0x48, 0x00080000, false}, {kPci9030, 1, false, 0x54, 0x00000800, true},
    {kPci9030, 2, false, 0x54, 0x00004000, true}, {kPci9030, 3, false, 0x54, 0x00100000, false},
    {kPci9030, 4, false, 0x54, 0x00800000, false}, {kPex8311, 0, false, 0x6C, 0x00010000, false},
};

}  // namespace

void KPlxContext::CancelEvents() {
    // The tag shows that registration filled in a source; without it there is nothing to cancel.
    if (device && notify.IsValidTag == PlxTagValid)
        KPlxAPI::PlxPci_NotificationCancel(device, &notify);
}

KPlxBridge::~KPlxBridge() {
    // Boards that StopDevice has already closed are skipped by the open flag in CloseBoard.
    for (auto& board : opened)
        CloseBoard(*board);
}

// ---- Discovery ---------------------------------------------------------------

bool KPlxBridge::Listed(uint8_t bus, uint8_t slot) const {
    return std::any_of(boards.begin(), boards.end(), [&](const KBoardInitRecord& record) {
        return record.location == bus && record.slot == slot;
    });
}

void KPlxBridge::StartInitialization() {
    // Each n asks for the next matching board; the first refusal, whether from a missing driver or
    // from having no more boards, ends the search.
    for (int n = 0; n <= MaxSearch; ++n) {
        PLX_DEVICE_KEY key;
        // The fill turns the device id into PlxFieldIgnore. It has to be repeated each time
        // because a hit writes the found board's ids into the key, and a leftover device id would
        // narrow the next search.
        std::memset(&key, 0xFF, sizeof key);
        key.VendorId = VendorId;
        key.SubVendorId = SubVendorId;
        key.SubDeviceId = SubDeviceId;
        if (KPlxAPI::PlxPci_DeviceFind(&key, static_cast<uint8_t>(n)) != ApiSuccess)
            break;
        const bool ours = std::find(std::begin(kBoardDeviceIds), std::end(kBoardDeviceIds),
                                    key.DeviceId) != std::end(kBoardDeviceIds);
        // Lets the search run again before FinishInitialization without opening or listing a board
        // twice.
        if (!ours || Listed(key.bus, key.slot))
            continue;
        auto board = std::make_unique<KPlxBoardHandle>();
        uint8_t revision = 0;
        if (KPlxAPI::PlxPci_DeviceOpen(&key, &board->object) != ApiSuccess) {
            // Ends the whole search, but boards listed so far stay listed and open.
            SetErrorStr("Could not initialize one or more plx devices.");
            return;
        }
        board->open = true;
        KPlxAPI::PlxPci_ChipTypeGet(&board->object, &board->chip, &revision);
        KBoardInitRecord record;
        // The record holds a plain pointer while the list of opened boards owns the object, so the
        // pointer must be taken before the board is moved below. It stays valid as the list grows,
        // since only the owning pointers move.
        record.handle = board.get();
        record.kind = board->chip == kPex8311 ? KVPD_PEX8311 : KVPD_PCI9030;
        record.location = key.bus;
        record.slot = key.slot;
        boards.push_back(std::move(record));
        opened.push_back(std::move(board));
    }
}

void KPlxBridge::CloseBoard(KPlxBoardHandle& board) {
    if (!board.open)
        return;
    KPlxAPI::PlxPci_DeviceClose(&board.object);
    board.open = false;
}

// The used marks must be set between StartInitialization and this call. Boards without one are
// closed and destroyed here, so their handles must not be kept; used ones stay open.
void KPlxBridge::FinishInitialization() {
    for (const KBoardInitRecord& record : boards) {
        if (record.used)
            continue;
        auto* handle = static_cast<KPlxBoardHandle*>(record.handle);
        // Has to come before the erase, which destroys the object the handle points to.
        CloseBoard(*handle);
        opened.erase(std::remove_if(opened.begin(), opened.end(),
                                    [&](const auto& board) { return board.get() == handle; }),
                     opened.end());
    }
    // The records go, but the used boards live on in the opened list.
    boards.clear();
}

// ---- Board set-up --------------------------------------------------------------

void KPlxBridge::InitializeDevice(KMixerDevice* device) {
    KPlxBoardHandle& board = Board(device->GetBoardHandle());
    if (board.chip == kPex8311) {
        // A copy, because the call takes a pointer to non-const. Channel 0 serves interface 0 and
        // channel 1 interface 1, as CreateContext assigns them.
        PLX_DMA_PROP properties = kDmaProperties;
        KPlxAPI::PlxPci_DmaChannelOpen(&board.object, 0, &properties);
        KPlxAPI::PlxPci_DmaChannelOpen(&board.object, 1, &properties);
    }
    // Left zeroed, as the call needs the object but reads no flags from it.
    PLX_INTERRUPT interrupt{};
    KPlxAPI::PlxPci_InterruptEnable(&board.object, &interrupt);
}

// Builds the access state for one interface, or returns null for a number other than 0 or 1. The
// context points into the board handle, so it must not outlive it.
std::unique_ptr<KBridgeContext> KPlxBridge::CreateContext(KMixerDevice* device, int interface) {
    if (interface != 0 && interface != 1)
        return nullptr;
    KPlxBoardHandle& board = Board(device->GetBoardHandle());
    auto context = std::make_unique<KPlxContext>();
    context->board = &board;
    context->device = &board.object;
    context->chip = board.chip;
    // Interface 0 uses BAR 2, interface 1 uses BAR 3.
    context->bar = static_cast<uint8_t>(2 + interface);
    if (board.chip == kPex8311) {
        context->addressRegister = kPex8311AddressRegister;
        context->dataStart = 0;
        context->dataEnd = kPex8311WindowEnd;
        context->dmaChannel = static_cast<uint8_t>(interface);
        PLX_STATUS status = ApiSuccess;
        // The read decides whether DMA is used. Interface 0 needs only its success and starts at
        // 0; interface 1 uses the negated value, so 0xFFF00000 gives a base of 0x00100000. After a
        // failed read dmaBase keeps its initial value, and BlockAccess takes a negative one as "no
        // DMA".
        const uint32_t value = KPlxAPI::PlxPci_PlxRegisterRead(&board.object,
                                                               interface == 0 ? 4 : 0, &status);
        if (status == ApiSuccess)
            context->dmaBase = interface == 0 ? 0 : static_cast<uint32_t>(0u - value);
        else
            KDevice::ApiLog().Warning("PLX could not initialize at full speed! [%s|%d]", "CreateContext",
                             interface);
    } else {
        const KDeviceConfigReader& descriptor = device->Descriptor();
        // Here the window comes from the device's descriptor: a start of 0x1000 and a size of
        // 0x800 let accesses run up to 0x1800.
        context->addressRegister = static_cast<uint32_t>(descriptor.GetHexadecimal("PlxAddrContext"));
        context->dataStart = static_cast<uint32_t>(descriptor.GetHexadecimal("PlxDataContext"));
        context->dataEnd =
            context->dataStart + static_cast<uint32_t>(descriptor.GetHexadecimal("PlxDataCtxSize"));
    }
    context->dataOffset = context->dataStart;
    PLX_INTERRUPT interrupt{};
    // Sets exactly one flag, because registration keeps only one source per object.
    interrupt.LocalAndDma = interface == 0 ? PlxLocal1 : PlxLocal2;
    KPlxAPI::PlxPci_NotificationRegisterFor(&board.object, &interrupt, &context->notify);
    return context;
}

bool KPlxBridge::ResetPci9030(KPlxBoardHandle& board) {
    PLX_STATUS status = ApiSuccess;
    const uint32_t region = KPlxAPI::PlxPci_PlxRegisterRead(&board.object, 0x30, &status);
    if (status == ApiSuccess) {
        // Bits 3 and 4 select the width: 0 gives 0, and 1, 2 and 3 give 8, 16 and 32.
        const uint32_t v = (region >> 3) & 0x3;
        memoryWindowWidth = v ? 4 << v : 0;
        // Derived from the register at 0x30 and written to the one at 0x34, so repeating the reset
        // does not add the constant twice.
        if (KPlxAPI::PlxPci_PlxRegisterWrite(&board.object, 0x34, region + 0x02000000) !=
            ApiSuccess) {
            SetErrorStr("Could not setup the PCI interface properly.");
            return false;
        }
    }
    // Overwrites the status, so a failed first read does not stop this part. A read that fails
    // only skips its own write; a write that fails makes the reset fail.
    const uint32_t timing = KPlxAPI::PlxPci_PlxRegisterRead(&board.object, 0x50, &status);
    if (status == ApiSuccess &&
        KPlxAPI::PlxPci_PlxRegisterWrite(&board.object, 0x50, timing | 0x80028000) != ApiSuccess) {
        SetErrorStr("Could not setup PCI interface timming properly.");
        return false;
    }
    return true;
}

void KPlxBridge::ResetPex8311(KPlxBoardHandle& board) {
    PLX_STATUS status = ApiSuccess;
    const uint32_t value = KPlxAPI::PlxPci_PlxRegisterRead(&board.object, 0x18, &status);
    if (status != ApiSuccess)
        return;
    // Takes the four bits 11 to 14 and multiplies them by 4 in one shift: 0x4000 gives 32. A field
    // of 0 stands for 64. If the read failed, the width keeps its former value.
    const int width = static_cast<int>((value >> 9) & 0x3C);
    memoryWindowWidth = width ? width : 64;
}

bool KPlxBridge::Reset(KBoardHandle handle, bool hardReset) {
    KPlxBoardHandle& board = Board(handle);
    // Must precede the register set-up, which is meant for the board as it is after the reset.
    if (hardReset)
        KPlxAPI::PlxPci_DeviceReset(&board.object);
    if (board.chip == kPci9030)
        return ResetPci9030(board);
    if (board.chip == kPex8311)
        ResetPex8311(board);
    return true;
}

void KPlxBridge::StopDevice(KBoardHandle handle, bool hardReset) {
    KPlxBoardHandle& board = Board(handle);
    // Makes a second stop harmless, and avoids DMA requests on a closed board.
    if (!board.open)
        return;
    if (board.chip == kPex8311) {
        for (uint8_t channel = 0; channel < 2; ++channel) {
            if (KPlxAPI::PlxPci_DmaChannelClose(&board.object, channel) == ApiSuccess)
                continue;
            // A transfer still runs: end it, then close again.
            KPlxAPI::PlxPci_DmaControl(&board.object, channel, kDmaAbort);
            // Gives the abort time to take effect before the second close; with both channels busy
            // the stop takes at least 200 ms.
            KHostSystem::Delay(kDmaAbortPauseMs);
            KPlxAPI::PlxPci_DmaChannelClose(&board.object, channel);
        }
    }
    // Needs the handle that CloseBoard gives up, so it cannot move below it.
    if (hardReset)
        KPlxAPI::PlxPci_DeviceReset(&board.object);
    CloseBoard(board);
}

// ---- Identification and LEDs ------------------------------------------------------

const uint8_t* KPlxBridge::StartDeviceVPD(KVPD_Device_Type* kind, KBoardHandle handle,
                                          int* length) {
    KPlxBoardHandle& board = Board(handle);
    KVPD_Device_Type found;
    if (board.chip == kPci9030)
        found = KVPD_PCI9030;
    else if (board.chip == kPex8311)
        found = KVPD_PEX8311;
    else
        throw KBaseException("Error activating vpd communication interface");
    if (!VPDLib)
        throw KBaseException("The identification data library is not loaded");
    const int size = VPDLib->bdi2GetInternalSize(found);
    // The last part of the image is not read from the EEPROM; it stays zero but counts in the
    // reported length.
    const int read = size - VPDLib->bdi2GetDiffExtraSize(found);
    std::vector<uint8_t> image(static_cast<size_t>(std::max(size, 0)), 0);
    // Reads whole words only: with 10 bytes to read, offsets 0 and 4 are fetched and bytes 8 and 9
    // stay zero.
    for (int offset = 0; offset + 4 <= read; offset += 4) {
        uint32_t word = 0;
        if (KPlxAPI::PlxPci_EepromReadByOffset(&board.object, static_cast<uint16_t>(offset),
                                               &word) != ApiSuccess)
            throw KBaseException("Error reading vpd");
        // The upper half of the word comes first, each half low byte first: 0x11223344 is stored
        // as 22 11 44 33.
        image[offset] = static_cast<uint8_t>(word >> 16);
        image[offset + 1] = static_cast<uint8_t>(word >> 24);
        image[offset + 2] = static_cast<uint8_t>(word);
        image[offset + 3] = static_cast<uint8_t>(word >> 8);
    }
    // The board keeps the image, so the returned pointer is good until the next call for this
    // board or until the board is destroyed. A read error throws before this, leaving the former
    // image in place.
    board.vpd = std::move(image);
    if (kind)
        *kind = found;
    if (length)
        *length = size;
    return board.vpd.data();
}

void KPlxBridge::SetLedState(KDevice* device, int led, KLedState state) {
    auto* board = dynamic_cast<KMixerDevice*>(device);
    if (!board || !board->GetBoardHandle())
        return;
    KPlxBoardHandle& handle = Board(board->GetBoardHandle());
    for (const KLedRow& row : kLeds) {
        if (row.chip != handle.chip || row.led != led)
            continue;
        PLX_STATUS status = ApiSuccess;
        const uint32_t value =
            row.pciRegister ? KPlxAPI::PlxPci_PciRegisterReadFast(&handle.object, row.offset, &status)
                            : KPlxAPI::PlxPci_PlxRegisterRead(&handle.object, row.offset, &status);
        // Without the current value a write would disturb the register's other bits, so nothing is
        // written.
        if (status != ApiSuccess)
            return;
        // For an LED that is lit by a 0 bit, a toggle with the bit at 0 finds it lit, wants it
        // dark and so sets the bit. States other than toggle and on count as off.
        const bool lit = ((value & row.bit) != 0) == row.litWhenSet;
        const bool wantLit = state == klsToggle ? !lit : state == klsOn;
        const bool setBit = wantLit == row.litWhenSet;
        const uint32_t changed = setBit ? value | row.bit : value & ~row.bit;
        if (row.pciRegister)
            KPlxAPI::PlxPci_PciRegisterWriteFast(&handle.object, row.offset, changed);
        else
            KPlxAPI::PlxPci_PlxRegisterWrite(&handle.object, row.offset, changed);
        return;
    }
}

void KPlxBridge::RealignBuffer(void* buffer, int length, int mode) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Mode 1 turns 11 22 33 44 into 22 11 44 33, mode 2 into 11 22 44 33. Other modes, and bytes
    // left over at the end, are not changed.
    if (mode == 1) {
        for (int n = 0; n + 1 < length; n += 2)
            std::swap(bytes[n], bytes[n + 1]);
    } else if (mode == 2) {
        for (int n = 0; n + 3 < length; n += 4)
            std::swap(bytes[n + 2], bytes[n + 3]);
    }
}

// ---- Board memory ---------------------------------------------------------------------

bool KPlxBridge::SetAddr(KBridgeContext* made, int address) {
    KPlxContext& context = PlxContext(made);
    // An address of -1 sends the context's current address again, which rewinds the window without
    // changing the position on the board.
    const int selected = address == -1 ? context.address : address;
    // High byte first, and only the low 16 bits: 0x4020 goes out as 40 20.
    uint8_t bytes[2] = {static_cast<uint8_t>(selected >> 8), static_cast<uint8_t>(selected)};
    const PLX_STATUS status = KPlxAPI::PlxPci_PciBarSpaceWrite(
        context.device, context.bar, context.addressRegister, bytes, sizeof bytes, BitSize16);
    if (status != ApiSuccess)
        throw KBaseException("Error [ %d ] while writing address.", StatusCode(status));
    // Reached only if the write succeeded, so a failed selection leaves the context as it was.
    context.dataOffset = context.dataStart;
    context.address = selected;
    return true;
}

int KPlxBridge::BlockAccess(KBridgeContext* made, int address, void* data, int length,
                            KDirection way) {
    KPlxContext& context = PlxContext(made);
    // Keeps selecting the address and moving the data together against other threads on the same
    // bridge. PEX 8311 contexts go without it. SetAddr takes no lock itself, which allows the call
    // below while the lock is held.
    std::unique_lock<std::mutex> hold(windowLock, std::defer_lock);
    if (context.chip != kPex8311)
        hold.lock();
    // On a PEX 8311 at offset 0x7F00, 0xFF bytes still fit, but 0x100 would end at 0x8000, so the
    // address is sent again and the offset returns to the start.
    const bool fits = length >= 0 && context.dataOffset + static_cast<uint32_t>(length) <= context.dataEnd;
    if (address != -1 || !fits)
        SetAddr(made, address);
    // Comes after the selection, so an empty access still sets the address, then returns 0 without
    // moving data.
    if (length <= 0) {
        SetErrorStr(way == kdWrite ? "Null write buffer." : "Null read buffer.");
        return false;
    }
    PLX_STATUS status;
    // Direct window access for the PCI 9030 and for PEX 8311 contexts without a DMA base; the rest
    // use the context's own DMA channel.
    if (context.chip != kPex8311 || context.dmaBase < 0) {
        status = way == kdWrite
                     ? KPlxAPI::PlxPci_PciBarSpaceWrite(context.device, context.bar,
                                                        context.dataOffset, data,
                                                        static_cast<uint32_t>(length), BitSize32)
                     : KPlxAPI::PlxPci_PciBarSpaceRead(context.device, context.bar,
                                                       context.dataOffset, data,
                                                       static_cast<uint32_t>(length), BitSize32);
    } else {
        PLX_DMA_PARAMS parameters{};
        parameters.UserVa = reinterpret_cast<uintptr_t>(data);
        parameters.LocalAddr = static_cast<uint32_t>(context.dmaBase + context.dataStart);
        parameters.ByteCount = static_cast<uint32_t>(length);
        parameters.Direction = way == kdWrite ? PlxDmaHostToLocal : PlxDmaLocalToHost;
        status = KPlxAPI::PlxPci_DmaTransferUserBuffer(context.device, context.dmaChannel,
                                                       &parameters, kDmaTimeoutMs);
    }
    if (status != ApiSuccess)
        throw KBaseException(way == kdWrite ? "Error [ %d ] while writing buffer."
                                            : "Error [ %d ] while reading buffer.",
                             StatusCode(status));
    // The byte offset and the board address must advance together, because a later access with -1
    // that no longer fits selects context.address again. A failed transfer has thrown by now and
    // moves neither.
    context.dataOffset += static_cast<uint32_t>(length);
    context.address = Advanced(context.address, length);
    return true;
}

int KPlxBridge::WriteBuffer(KBridgeContext* context, int address, const void* data, int length) {
    // The cast only serves the shared signature; with kdWrite the data is the source.
    return BlockAccess(context, address, const_cast<void*>(data), length, kdWrite);
}

int KPlxBridge::ReadBuffer(KBridgeContext* context, int address, void* data, int length) {
    return BlockAccess(context, address, data, length, kdRead);
}

uint16_t KPlxBridge::WordAccess(KBridgeContext* made, int address, uint16_t value,
                                KDirection way) {
    KPlxContext& context = PlxContext(made);
    std::unique_lock<std::mutex> hold(windowLock, std::defer_lock);
    if (context.chip != kPex8311)
        hold.lock();
    // Same rule as for blocks: -1 continues at the current place while two more bytes fit.
    if (address != -1 || context.dataOffset + 2 > context.dataEnd)
        SetAddr(made, address);
    // The word travels high byte first.
    uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    const PLX_STATUS status =
        way == kdWrite ? KPlxAPI::PlxPci_PciBarSpaceWrite(context.device, context.bar,
                                                          context.dataOffset, bytes, 2, BitSize16)
                       : KPlxAPI::PlxPci_PciBarSpaceRead(context.device, context.bar,
                                                         context.dataOffset, bytes, 2, BitSize16);
    if (status != ApiSuccess)
        throw KBaseException(way == kdWrite ? "Error [ %d ] while writing data."
                                            : "Error [ %d ] while reading data.",
                             StatusCode(status));
    // One word is two bytes in the window but one step in the board's address.
    context.dataOffset += 2;
    context.address += 1;
    // Bytes 12 34 give 0x1234. After a write this is simply the value that was sent.
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

int KPlxBridge::WriteBuffer16(KBridgeContext* context, int address, uint16_t value) {
    WordAccess(context, address, value, kdWrite);
    // A failure leaves WordAccess as an exception, so a return means success.
    return true;
}

uint16_t KPlxBridge::ReadBuffer16(KBridgeContext* context, int address) {
    return WordAccess(context, address, 0, kdRead);
}

// Returns 0 for an interrupt, 2 for a time-out and 1 for anything else. A PEX 8311 is not asked at
// all: it pauses for a fixed time, whatever the argument, and returns 1.
int KPlxBridge::WaitIntr(KBridgeContext* made, int milliseconds) {
    KPlxContext& context = PlxContext(made);
    if (context.chip == kPex8311) {
        KHostSystem::Delay(Pex8311WaitMs);
        return 1;
    }
    // A negative time becomes a value beyond 32 bits, which NotificationWait turns into a wait
    // without limit.
    const uint64_t timeout = milliseconds < 0 ? ~0ull : static_cast<uint64_t>(milliseconds);
    const PLX_STATUS status =
        KPlxAPI::PlxPci_NotificationWait(context.device, &context.notify, timeout);
    if (status == ApiSuccess)
        return 0;
    return status == ApiWaitTimeout ? 2 : 1;
}

bool KPlxBridge::BootOnInterrupt(KBridgeContext* context) {
    // Agrees with WaitIntr, which waits for a real interrupt only when the chip is not a PEX 8311.
    return PlxContext(context).chip == kPci9030;
}
