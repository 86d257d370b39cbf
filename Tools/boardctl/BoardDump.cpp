/*
 * Finds the boards on the PCI and USB buses, builds a memory image of each board's identification
 * data and lets the run-time library pick the fields to print. Execute loads the library first,
 * then lists PCI boards, then USB boards, with listed counting the printed lines across both. An
 * error on an accepted PCI board ends the command, while USB trouble merely leaves boards out.
 * Lines printed before a failure have already gone out.
 */
#include "Tools/boardctl/BoardDump.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "Tools/boardctl/KGlobals.h"
#include "libhwt/KLibUsbBackend.h"

namespace boardctl {

namespace {

// The search key of the system's PCI boards, and the device ids accepted.
constexpr uint16_t kPciVendor = 0x10B5;
constexpr uint16_t kPciSubVendor = 0x7E4D;
constexpr uint16_t kPciSubDevice = 0x6000;
constexpr uint16_t kPciDeviceIds[] = {0x3001, 0x86E1};
// The index is passed on as uint8_t, so this limit must stay at or below 255.
constexpr int kLastPciIndex = 250;
// VPD interface kinds.
constexpr int kVpdPci9030 = 2;
constexpr int kVpdPex8311 = 4;
constexpr int kVpdUsbBoard = 8;
// The USB boards: vendors, product and release (a watchdog has another).
constexpr uint16_t kUsbVendors[] = {0x5B1C, 0x7E4D};
constexpr uint16_t kUsbProduct = 0x6000;
constexpr uint16_t kUsbBoardRelease = 0x0001;
constexpr int kVpdRequestType = 0xC0;
constexpr int kVpdRequest = 50;
constexpr int kVpdTimeoutMs = 500;
// Removed from the type before printing: a type byte of 0x83 is listed as 3.
constexpr int kTypeFlag = 0x80;

// Bus and slot together identify a board when duplicates are sought.
struct KListedBoard {
    int device;
    uint8_t bus, slot;
};

bool Accepted(uint16_t deviceId) {
    for (uint16_t id : kPciDeviceIds)
        if (id == deviceId)
            return true;
    return false;
}

bool IsUsbBoard(const KUsbDeviceRef& device) {
    return (device.vendor == kUsbVendors[0] || device.vendor == kUsbVendors[1]) &&
           device.product == kUsbProduct && device.release == kUsbBoardRelease;
}

// The image the main library builds from a PCI bridge's serial memory: each
// word with its two 16-bit halves exchanged, each half low byte first.
bool ReadPciVpd(KPciBoardAccess& pci, int device, BDILib& bdi, int kind,
                std::vector<uint8_t>& image) {
    image.assign(size_t(bdi.bdi2GetInternalSize(kind)), 0);
    // The extra bytes at the end of the image do not come from the serial memory; they stay zero
    // from the assign above.
    const int words = int(image.size()) - bdi.bdi2GetDiffExtraSize(kind);
    for (int offset = 0; offset + 4 <= words; offset += 4) {
        uint32_t w = 0;
        if (pci.EepromReadByOffset(device, uint16_t(offset), w) != KPciBoardAccess::kSuccess)
            return false;
        // A word of 0x11223344 is stored as 22 11 44 33.
        image[size_t(offset)] = uint8_t(w >> 16);
        image[size_t(offset) + 1] = uint8_t(w >> 24);
        image[size_t(offset) + 2] = uint8_t(w);
        image[size_t(offset) + 3] = uint8_t(w >> 8);
    }
    return true;
}

}  // namespace

BoardDump::BoardDump()
    : BoardDump(NewPciBoardAccess(), std::make_unique<KLibUsbBackend>(), "libbdi.so") {}

BoardDump::BoardDump(std::unique_ptr<KPciBoardAccess> p, std::unique_ptr<KUsbBackend> u,
                     const char* name)
    : KHelperFunction("boarddump"), pci(std::move(p)), usb(std::move(u)), library(name) {}

int BoardDump::Execute(KArgIterator, KArgIterator) {
    // The library stays loaded until the process ends.
    static std::vector<std::unique_ptr<BDILib>> loaded;
    BDILib* bdi = nullptr;
    try {
        // Growing the vector moves the unique_ptrs but not the libraries they own, so bdi stays
        // valid.
        loaded.push_back(std::make_unique<BDILib>(library));
        bdi = loaded.back().get();
    } catch (const KBaseException& e) {
        printf("Erro iniciando bdi\nMsg= %s\n", e.what());
        return -1;
    }
    int listed = 0;
    if (!ListPciBoards(*bdi, listed))
        return -1;
    ListUsbBoards(*bdi, listed);
    return listed ? 0 : -1;
}

bool BoardDump::ListPciBoards(BDILib& bdi, int& listed) {
    std::vector<KListedBoard> boards;
    for (int index = 0; index <= kLastPciIndex; ++index) {
        KPciBoardAccess::Key key;
        key.vendorId = kPciVendor;
        key.subVendorId = kPciSubVendor;
        key.subDeviceId = kPciSubDevice;
        // The search fills in the key, whose device id, bus and slot are read below; that is why a
        // new key is built for each index. The first index without a match ends the search.
        if (pci->DeviceFind(key, uint8_t(index)) != KPciBoardAccess::kSuccess)
            break;
        if (!Accepted(key.deviceId))
            continue;
        // The same bus and slot may turn up under more than one index; the board is then opened
        // and printed only once.
        bool seen = false;
        for (const auto& b : boards)
            seen = seen || (b.bus == key.bus && b.slot == key.slot);
        if (seen)
            continue;
        int device = -1;
        if (pci->DeviceOpen(key, device) != KPciBoardAccess::kSuccess) {
            fputs("Could not initialize one or more plx devices.\n", stderr);
            return false;
        }
        uint16_t chip = 0;
        const int chipResult = pci->ChipTypeGet(device, chip);
        // Kind 0 marks a bridge whose image layout is not known here, which is treated as an error
        // like a failed query.
        const int kind = chip == 0x9030 ? kVpdPci9030 : chip == 0x8311 ? kVpdPex8311 : 0;
        if (chipResult != KPciBoardAccess::kSuccess || kind == 0) {
            fprintf(stderr, "Erro inciando VPD, bus:%d , slot: %d\n", key.bus, key.slot);
            return false;
        }
        std::vector<uint8_t> image;
        if (!ReadPciVpd(*pci, device, bdi, kind, image)) {
            fprintf(stderr, "Error reading vpd, bus:%d , slot: %d\n", key.bus, key.slot);
            return false;
        }
        void* vpd = image.data();
        printf("%d:%d:%d:%d:%d\n", bdi.bdi2GetBoardType(kind, vpd) & ~kTypeFlag,
               bdi.bdi2GetBoardSubType(kind, vpd), bdi.bdi2GetLinkCount(kind, vpd),
               bdi.bdi2GetChannelCount(kind, vpd, 0), bdi.bdi2GetSerial(kind, vpd));
        boards.push_back({device, key.bus, key.slot});
        ++listed;
    }
    return true;
}

void BoardDump::ListUsbBoards(BDILib& bdi, int& listed) {
    std::vector<KUsbDeviceRef> devices;
    // A machine without usable USB still gets its PCI list: an exception ends only this part, and
    // the result then depends on listed alone.
    try {
        usb->Init();
        if (usb->FindBusses() <= 0)
            return;
        usb->FindDevices();
        devices = usb->Devices();
    } catch (const std::exception&) {
        return;
    }
    for (const KUsbDeviceRef& device : devices) {
        if (!IsUsbBoard(device))
            continue;
        KUsbHandle* handle = usb->Open(device);
        if (!handle)
            continue;
        char serial[16] = {};
        // Goes in as vendor and product, for example 0x7E4D6000, and comes back as the subtype
        // that is printed second.
        unsigned int word = (unsigned(device.vendor) << 16) | device.product;
        unsigned int type = 0, links = 0;
        if (GetUSBBoardSettings(*usb, handle, serial, word, type, links, bdi) == 0) {
            printf("%u:%u:%u::%s\n", type, word, links, serial);
            ++listed;
        }
        usb->Close(handle);
    }
}

int GetUSBBoardSettings(KUsbBackend& usb, KUsbHandle* handle, char* serialText,
                        unsigned int& vendorProduct, unsigned int& type, unsigned int& links,
                        BDILib& bdi) {
    std::vector<uint8_t> image(size_t(bdi.bdi2GetInternalSize(kVpdUsbBoard)), 0);
    const int extra = bdi.bdi2GetDiffExtraSize(kVpdUsbBoard);
    // The tail must hold the four bytes written below and must not be larger than the image, or
    // the offset at would wrap around.
    if (extra <= 3 || size_t(extra) > image.size())
        return 1;
    const size_t at = image.size() - size_t(extra);
    // Low byte first, at the start of the tail: 0x7E4D6000 becomes 00 60 4D 7E. The board itself
    // supplies only the bytes before at, and a transfer of any other length counts as failure.
    for (int i = 0; i < 4; ++i)
        image[at + size_t(i)] = uint8_t(vendorProduct >> (8 * i));
    if (usb.ControlMsg(handle, kVpdRequestType, kVpdRequest, 0, 0, image.data(), int(at),
                       kVpdTimeoutMs) != int(at))
        return 1;
    void* vpd = image.data();
    // The mask keeps the number at 65535 or less, so five digits and the terminating zero fit the
    // 6 bytes. The outputs are first touched here, after the last failure exit.
    snprintf(serialText, 6, "%d", bdi.bdi2GetSerial(kVpdUsbBoard, vpd) & 0xFFFF);
    vendorProduct = unsigned(bdi.bdi2GetBoardSubType(kVpdUsbBoard, vpd)) & 0xFF;
    type = unsigned(bdi.bdi2GetBoardType(kVpdUsbBoard, vpd)) & 0x7F;
    links = unsigned(bdi.bdi2GetLinkCount(kVpdUsbBoard, vpd));
    return 0;
}

const KRegisterCommand<BoardDump> registered(1);

}  // namespace boardctl
