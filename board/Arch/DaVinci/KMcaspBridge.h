#pragma once
// The control port of the serial audio port driver (/dev/kmcasp0), through
// which every FPGA, framer, line-chip and modem command travels as one
// burst, and the traced FPGA transfers on top of it.

#include <cstdint>

#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Core/BoardLoggers.h"

class KMcaspBridge {
public:
    // The descriptor of /dev/kmcasp0, or a state: -1 not opened yet, -2 the
    // open failed (never retried), -3 closed (opened again on next use).
    static int bridge;
    static constexpr int NotOpened = -1, OpenFailed = -2, Closed = -3;

    // Closes the descriptor, removes the nodes and unloads the driver; the
    // next transfer loads and opens it again. Nothing when not open.
    static void Close();
    // One burst: the reply holds the bytes received two byte times after
    // the sent ones. 1 success, 0 failure (logged).
    static int BurstTransfer(int descriptor, uint32_t length, const uint8_t* send, uint8_t* reply);
    static int BurstVectorTransfer(int descriptor, board::KMcaspVectorRecord* vectors,
                                   uint32_t count);
    // Clocks the bytes out bit by bit on the port's pins (FPGA loading).
    static int GpioTransfer(int descriptor, uint32_t length, const uint8_t* bytes);
};

// Loads the driver and opens /dev/kmcasp0 when it is not open; a failed open
// is a fatal hardware error (RebootOnFatalError) and does not return.
void McaspDeviceOpen();
// The descriptor, the device opened first unless its open failed for good.
int* McaspDeviceHandle();

namespace FpgaBridge {
extern const KLogChannel error;
extern const KLogChannel warn;
extern const KLogChannel info;
extern const KLogChannel trace;

// FPGA statuses of a transfer.
constexpr uint32_t Success = 0;
constexpr uint32_t TransferDataError = 6;

// One burst to the FPGA; with the trace flag the sent bytes are traced
// before it ("Tx> ") and the reply after it ("Rx< ").
uint32_t Transfer(uint32_t length, const uint8_t* send, uint8_t* reply, bool traced);
uint32_t TransferVector(board::KMcaspVectorRecord* vectors, uint32_t count, bool traced);
}  // namespace FpgaBridge
