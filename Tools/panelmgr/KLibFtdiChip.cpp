// The chip through libftdi (1.x): each operation maps onto its libftdi call.
#include <ftdi.h>

#include "Tools/panelmgr/KFtdiChip.h"

namespace panelmgr {
namespace {

// Holds the one libftdi context that all calls share. Init must come first and Deinit last, and
// results go back to the caller unchanged.
class KLibFtdiChip : public KFtdiChip {
public:
    int Init() override { return ftdi_init(&context); }
    int UsbOpen(int vendor, int product) override { return ftdi_usb_open(&context, vendor, product); }
    // libftdi determines the type while opening the device, so the value counts only after UsbOpen
    // succeeded.
    int ChipType() const override { return static_cast<int>(context.type); }
    int SetBaudrate(int baudrate) override { return ftdi_set_baudrate(&context, baudrate); }
    int SetBitmode(uint8_t mask, uint8_t mode) override { return ftdi_set_bitmode(&context, mask, mode); }
    int WriteData(const uint8_t* data, int size) override { return ftdi_write_data(&context, data, size); }
    int ReadPins(uint8_t* pins) override { return ftdi_read_pins(&context, pins); }
    int UsbClose() override { return ftdi_usb_close(&context); }
    void Deinit() override { ftdi_deinit(&context); }

private:
    ftdi_context context{};
};

}  // namespace

// The chip comes back neither initialised nor opened; that is left to its user.
std::unique_ptr<KFtdiChip> MakeLibFtdiChip() {
    return std::make_unique<KLibFtdiChip>();
}

}  // namespace panelmgr
