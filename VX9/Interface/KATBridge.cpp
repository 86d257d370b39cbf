/*
 * Finds the USB boards on the bus, opens them and moves their packets through the backend the
 * bridge owns. Discovery resets the matching boards, waits for them to come back, then opens each
 * and lists a record for it; the finishing step gives up the boards left unused. Records and
 * contexts point at the same board holder, so closing its USB handle makes later transfers fail,
 * and a rescan can put a new handle in it. The holders belong to the bridge, so the contexts must
 * not outlive it.
 */
#include "VX9/Interface/KATBridge.h"

#include <algorithm>
#include <cstring>

#include "ROzozi/KBaseException.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {

// Request types of vendor requests to the device itself; the top bit says that data flows from the
// board to the host. Endpoint addresses use that bit the same way: 0x82 is endpoint 2 inwards,
// 0x01 is endpoint 1 outwards.
constexpr int kDeviceToHost = 0xC0;
constexpr int kHostToDevice = 0x40;
constexpr int kRequestRestart = 0x30;
constexpr int kRequestVpd = 0x32;
constexpr int kRequestPing = 0x33;
constexpr int kEndpointOut = 0x01;
constexpr int kEndpointIn = 0x82;
constexpr int kTransferTimeoutMs = 500;
constexpr int kRestartTimeoutMs = 250;

// A discovery that reset boards sleeps between 3.5 and 13 seconds: 1000 ms, 1 to 20 rounds of 500
// ms, then 2000 ms. A rescan sleeps at most 10 times 5 seconds.
constexpr unsigned kAfterResetMs = 1000;
constexpr int kEnumerationRounds = 20;
constexpr unsigned kEnumerationRoundMs = 500;
constexpr unsigned kSettleMs = 2000;
constexpr int kRescanRounds = 10;
constexpr unsigned kRescanRoundMs = 5000;

// Null throws; the caller must pass only handles taken from this bridge's own records, since the
// cast relies on it.
KATBoardHandle& Holder(KBoardHandle handle) {
    if (!handle)
        throw KBaseException("No USB board handle");
    return *static_cast<KATBoardHandle*>(handle);
}

}  // namespace

KATBridge::KATBridge(std::unique_ptr<KUsbBackend> backend)
    : KBridge(kbtUsb), usb(std::move(backend)) {}

KATBridge::~KATBridge() {
    for (auto& board : opened)
        Close(*board);
}

// Either vendor fits, but product and release must both be equal.
bool KATBridge::Matches(const KUsbDeviceRef& device) const {
    return std::find(std::begin(Vendors), std::end(Vendors), device.vendor) != std::end(Vendors) &&
           device.product == Product && device.release == Release;
}

// May be called again on a closed board: the null handle left here ends a second call early.
void KATBridge::Close(KATBoardHandle& board) {
    if (!board.handle)
        return;
    usb->Close(board.handle);
    board.handle = nullptr;
}

// ---- Discovery ------------------------------------------------------------------

int KATBridge::ResetPass() {
    int count = 0;
    for (const KUsbDeviceRef& device : usb->Devices()) {
        if (!Matches(device))
            continue;
        KUsbHandle* handle = usb->Open(device);
        if (!handle)
            continue;
        // Configuration 0 leaves the board unconfigured before the reset. The handle is closed
        // afterwards because the device enumerates anew and the old handle no longer serves.
        // Boards that could not be opened are not counted, so nobody waits for their return.
        usb->SetConfiguration(handle, 0);
        usb->Reset(handle);
        usb->Close(handle);
        ++count;
    }
    return count;
}

void KATBridge::WaitForReEnumeration(int pending) {
    usb->Sleep(kAfterResetMs);
    usb->FindBusses();
    // FindDevices reports the changes it saw, and these are taken off the boards awaited: with 2
    // pending, two rounds of one change each end the loop. If no change comes, all 20 rounds run,
    // and the settling time follows in either case.
    for (int round = 0; round < kEnumerationRounds && pending > 0; ++round) {
        usb->Sleep(kEnumerationRoundMs);
        pending -= usb->FindDevices();
    }
    usb->Sleep(kSettleMs);
    usb->FindDevices();
}

const char* KATBridge::OpenBoard(KATBoardHandle& board) {
    board.handle = usb->Open(board.device);
    if (!board.handle)
        return "Could not initialize one of more qatusb devices";
    const char* refusal = nullptr;
    // The configuration is set first, because an interface can be claimed only in the active
    // configuration. A refusal closes the handle again, so the caller has nothing to release.
    if (usb->SetConfiguration(board.handle, 1) < 0)
        refusal = "Could not set qatusb device interface configuration";
    else if (usb->ClaimInterface(board.handle, 0) < 0)
        refusal = "Could not claim qatusb device interface";
    if (refusal)
        Close(board);
    return refusal;
}

void KATBridge::StartInitialization() {
    // The library is initialized only when it has no bus list yet. With no bus at all, discovery
    // ends without boards and without an error text.
    int busses = usb->ExistingBusCount();
    if (busses <= 0) {
        usb->Init();
        busses = usb->FindBusses();
    }
    if (busses <= 0)
        return;
    usb->FindDevices();
    if (const int reset = ResetPass())
        WaitForReEnumeration(reset);
    // Counts each device on the list from 1, matching or not: a board listed after two other
    // devices gets location 3.
    uint32_t position = 0;
    for (const KUsbDeviceRef& device : usb->Devices()) {
        ++position;
        if (!Matches(device))
            continue;
        auto board = std::make_unique<KATBoardHandle>();
        board->device = device;
        // The first refusal ends discovery; boards opened before it stay listed.
        if (const char* refusal = OpenBoard(*board)) {
            SetErrorStr(refusal);
            return;
        }
        KBoardInitRecord record;
        // The record borrows the holder that opened owns. Each holder is allocated on its own, so
        // its address survives the growth of the vector.
        record.handle = board.get();
        record.kind = KVPD_USB_BOARD;
        record.location = position;
        boards.push_back(std::move(record));
        opened.push_back(std::move(board));
    }
}

void KATBridge::FinishInitialization() {
    // Expects the used flags to be set by now. An unused board is closed before its holder is
    // freed; a used one stays in opened until the bridge is destroyed.
    for (const KBoardInitRecord& record : boards) {
        if (record.used)
            continue;
        auto* holder = static_cast<KATBoardHandle*>(record.handle);
        Close(*holder);
        opened.erase(std::remove_if(opened.begin(), opened.end(),
                                    [&](const auto& board) { return board.get() == holder; }),
                     opened.end());
    }
    boards.clear();
}

// ---- Boards --------------------------------------------------------------------

std::unique_ptr<KBridgeContext> KATBridge::CreateContext(KMixerDevice* device, int) {
    KATBoardHandle& holder = Holder(device->GetBoardHandle());
    auto context = std::make_unique<KATContext>();
    context->board = &holder;
    context->holder = &holder;
    // The descriptor can lower the packet limit but not raise it: 1024 becomes 512, and a negative
    // size becomes 0.
    const int size = device->Descriptor().GetHexDef("ATDataCtxSize", MaxTransfer);
    context->maxTransfer = std::clamp(size, 0, MaxTransfer);
    return context;
}

// A soft reset and a board already closed both count as done, without a request to the board.
bool KATBridge::Reset(KBoardHandle handle, bool hardReset) {
    KATBoardHandle& holder = Holder(handle);
    if (!hardReset || !holder.handle)
        return true;
    // The board restarts into its bootloader and leaves the bus for a while.
    usb->ControlMsg(holder.handle, kHostToDevice, kRequestRestart, 0, 0, nullptr, 0,
                    kRestartTimeoutMs);
    // Stays set until ReScanDevice finds the board again.
    holder.gone = true;
    Close(holder);
    return true;
}

void KATBridge::StopDevice(KBoardHandle handle, bool hardReset) {
    KATBoardHandle& holder = Holder(handle);
    if (hardReset) {
        Reset(handle, true);
        return;
    }
    if (!holder.handle)
        return;
    // A soft stop unconfigures and closes the board without marking it as gone.
    usb->SetConfiguration(holder.handle, 0);
    Close(holder);
}

std::vector<uint8_t> KATBridge::ReadVpd(KATBoardHandle& holder) {
    if (!holder.handle)
        throw KBaseException("Error, QATUSB vpd null handle, device not initialized");
    if (!VPDLib)
        throw KBaseException("The identification data library is not loaded");
    const int size = VPDLib->bdi2GetInternalSize(KVPD_USB_BOARD);
    const int extra = VPDLib->bdi2GetDiffExtraSize(KVPD_USB_BOARD);
    // The last extra bytes of the image do not come from the board; four of them are needed for
    // the identity added below.
    if (extra < 4 || size < extra)
        throw KBaseException("Error reading QATUSB vpd identifier");
    std::vector<uint8_t> image(static_cast<size_t>(size), 0);
    const int read = size - extra;
    if (usb->ControlMsg(holder.handle, kDeviceToHost, kRequestVpd, 0, 0, image.data(), read,
                        kTransferTimeoutMs) < read)
        throw KBaseException("Error reading QATUSB vpd");
    // Vendor and product go in as one word, lowest byte first: 0x5B1C and 0x6000 give 00 60 1C 5B.
    // Extra bytes after these four stay zero.
    const uint32_t identity = static_cast<uint32_t>(holder.device.vendor) << 16 | holder.device.product;
    for (int i = 0; i < 4; ++i)
        image[static_cast<size_t>(read + i)] = static_cast<uint8_t>(identity >> (8 * i));
    return image;
}

const uint8_t* KATBridge::StartDeviceVPD(KVPD_Device_Type* kind, KBoardHandle handle,
                                         int* length) {
    KATBoardHandle& holder = Holder(handle);
    // The caller gets a pointer into the holder, which lasts until the next call for this board or
    // until the holder is freed.
    holder.vpd = ReadVpd(holder);
    if (kind)
        *kind = KVPD_USB_BOARD;
    if (length)
        *length = static_cast<int>(holder.vpd.size());
    return holder.vpd.data();
}

// ---- Transfers -------------------------------------------------------------------

int KATBridge::Transfer(KBridgeContext* made, uint8_t* data, int length, bool out) {
    auto* context = dynamic_cast<KATContext*>(made);
    if (!context || length > context->maxTransfer)
        return -1;
    std::lock_guard<std::mutex> hold(context->lock);
    // Read under the lock, so a board closed while this transfer waited its turn is noticed. The
    // lock also keeps transfers and pings of one context apart.
    KUsbHandle* handle = context->holder->handle;
    if (!handle)
        return -1;
    return out ? usb->BulkWrite(handle, kEndpointOut, data, length, kTransferTimeoutMs)
               : usb->BulkRead(handle, kEndpointIn, data, length, kTransferTimeoutMs);
}

int KATBridge::WriteBuffer(KBridgeContext* context, int, const void* data, int length) {
    return Transfer(context, static_cast<uint8_t*>(const_cast<void*>(data)), length, true);
}

int KATBridge::ReadBuffer(KBridgeContext* context, int, void* data, int length) {
    return Transfer(context, static_cast<uint8_t*>(data), length, false);
}

int KATBridge::PingDevice(KBridgeContext* made, int milliseconds) {
    auto* context = dynamic_cast<KATContext*>(made);
    if (!context)
        return 1;
    std::lock_guard<std::mutex> hold(context->lock);
    if (!context->holder->handle)
        return 1;
    uint8_t answer = 0;
    // Anything but exactly one byte, a timeout included, gives 1, so a silent board counts as
    // neither firmware nor bootloader.
    if (usb->ControlMsg(context->holder->handle, kDeviceToHost, kRequestPing, 0, 0, &answer, 1,
                        milliseconds) != 1)
        return 1;
    if (answer == 'P')
        return 0;
    return answer == 'B' ? 4 : 1;
}

bool KATBridge::ReScanDevice(const std::vector<uint8_t>& vpd,
                             std::unique_ptr<KBridgeContext>& context, KMixerDevice* device) {
    // The old context is dropped first, so after a failed search the caller holds none.
    context.reset();
    KATBoardHandle& holder = Holder(device->GetBoardHandle());
    for (int round = 0; round < kRescanRounds; ++round) {
        // The sleep precedes the search because a restarted board needs time to leave the bus and
        // return.
        usb->Sleep(kRescanRoundMs);
        usb->FindBusses();
        usb->FindDevices();
        for (const KUsbDeviceRef& found : usb->Devices()) {
            if (!Matches(found))
                continue;
            KATBoardHandle candidate;
            candidate.device = found;
            if (OpenBoard(candidate))
                continue;
            bool same = false;
            try {
                // The image ends with vendor and product, so these must agree too. A board whose
                // image cannot be read counts as a different one and is closed.
                same = ReadVpd(candidate) == vpd;
            } catch (const std::exception&) {
                same = false;
            }
            if (!same) {
                Close(candidate);
                continue;
            }
            // The holder keeps its address and only takes over the new handle, so whatever points
            // at it stays valid. The candidate is a plain struct that closes nothing when it goes
            // out of scope.
            Close(holder);
            holder.handle = candidate.handle;
            holder.device = found;
            context = CreateContext(device, 0);
            InitializeDevice(device);
            holder.gone = false;
            return true;
        }
    }
    return false;
}
