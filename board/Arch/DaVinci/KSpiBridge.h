#pragma once
// The DSP's SPI link over the kernel's spidev device /dev/spidev1.0: mode
// 3, least significant bit first, 16-bit words at 25 MHz.

#include <cstdint>

class KSpiBridge {
public:
    // The descriptor, or a state: -1 not opened yet, -2 the open failed
    // (retried on next use), -3 closed.
    static int bridge;
    static uint8_t mode;
    static uint8_t lsbFirst;
    static uint8_t bitsPerWord;
    static uint32_t speedHz;

    // Sets mode, bit order, word length and speed, in that order; a refused
    // request is logged and the next one still made.
    static void Configure();
    // One full-duplex message of n words; 0 on success, -1 (logged).
    static int TransferRawData(uint32_t words, const uint16_t* send, uint16_t* receive);
    static int WriteRawData(uint32_t words, const uint16_t* send);
    static void Close();
};

// Opens /dev/spidev1.0 and configures it when the descriptor is negative;
// a failure is logged and retried on the next call.
void SpiDeviceOpen();
