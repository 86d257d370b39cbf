// Identification images as read from a board's or watchdog's memory, of
// every interface kind, through the parser and the readers of the library.

#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KBaseException.h"
#include "libbdi/KBdiReader.h"
#include "libbdi/KVpd.h"

namespace {

constexpr unsigned kKinds[] = {KVPD_PCI9030, KVPD_PEX8311, KVPD_USB_BOARD, KVPD_USB_WATCHDOG};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const unsigned kind = kKinds[input.Byte() % 4];
    KBdiReader reader;
    // The caller reads exactly the memory's size; the input fills what it can.
    std::vector<uint8_t> image = input.Rest();
    image.resize(static_cast<size_t>(reader.GetInternalSize(kind)), 0);
    try {
        KVpd vpd(static_cast<KVPD_Device_Type>(kind), nullptr);
        vpd.LoadFromBuffer(image.data());
        for (unsigned char slot = 0; slot < 10; ++slot)
            vpd.GetChannelCount(slot);
        vpd.GetCheckSum();
        vpd.GetCheckSumEeprom();
        vpd.GetResources();
        std::vector<uint8_t> copy(image);
        vpd.UpdateBuffer(copy.data());
        reader.GetVer(kind, image.data());
        reader.GetSerial(kind, image.data());
        reader.GetLinkCount(kind, image.data());
        reader.GetCheck(kind, image.data());
    } catch (const KBaseException&) {
    }
    return 0;
}
