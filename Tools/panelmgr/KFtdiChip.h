#pragma once
// The USB serial chip as the display driver uses it: the libftdi operations
// of the bit-bang run, one per call, with libftdi's result conventions
// (negative = failure). The program uses the libftdi chip; tests put the
// recording stand-in of platform/ftdi in its place.

#include <cstdint>
#include <memory>

namespace panelmgr {

class KFtdiChip {
public:
    // libftdi's chip type of the FT232R.
    static constexpr int TypeFT232R = 3;

    virtual ~KFtdiChip() = default;
    virtual int Init() = 0;
    virtual int UsbOpen(int vendor, int product) = 0;
    virtual int ChipType() const = 0;
    virtual int SetBaudrate(int baudrate) = 0;
    virtual int SetBitmode(uint8_t mask, uint8_t mode) = 0;
    virtual int WriteData(const uint8_t* data, int size) = 0;
    virtual int ReadPins(uint8_t* pins) = 0;
    virtual int UsbClose() = 0;
    virtual void Deinit() = 0;
};

// The chip through libftdi.
std::unique_ptr<KFtdiChip> MakeLibFtdiChip();

}  // namespace panelmgr
