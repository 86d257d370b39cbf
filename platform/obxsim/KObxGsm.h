#pragma once
// The GSM side of the board behind the simulated FPGA:
// - GSM units (a modem's UART and SIM interface each): [6B r u v] writes
//   and [EB r u CC] reads registers 0x02 to 0x1C (0x02 reads the bytes the
//   UART has received and not yet handed over); [FB q u n] and n bytes hand
//   over n received bytes of the UART (q 0x00) or SIM (q 0x10) FIFO,
//   [7B q u n] and n bytes take n bytes for the modem or the SIM;
// - the slot identifiers: [(98 | s) 04 CC CC CC CC], big-endian;
// - the modem-control logic on the GPIO serial link, which takes each byte
//   the link clocks out (data out sampled when the link reads data in).
// A register outside the units' set or a FIFO read beyond what was received
// is recorded in faults.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxFpgaCore.h"

namespace soc {
class KSoc;
}

namespace obxsim {

class KObxGsm : public KObxFpgaDevice {
public:
    static constexpr int kUnits = 32;

    void Attach(KObxFpgaCore& core);
    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override;
    void Complete(const std::vector<uint8_t>& command) override;

    struct KUnit {
        uint8_t registers[0x20] = {};
        std::deque<uint8_t> uartReceived, simReceived;
        std::vector<uint8_t> uartSent, simSent;
    };
    KUnit units[kUnits];
    uint32_t slotIds[4] = {};
    std::vector<std::string> faults;
    std::mutex lock;

private:
    KUnit* Unit(const std::vector<uint8_t>& command);
    uint8_t FifoAnswer(const std::vector<uint8_t>& command, size_t at);
};

class KObxModemControl {
public:
    // The link's pins: clock 2, frame sync 3, data in 4, data out 5.
    static constexpr unsigned kDataIn = 4, kDataOut = 5;

    void Wire(soc::KSoc& chip);
    std::vector<uint8_t> Bytes();

private:
    int Bit();

    std::mutex lock;
    soc::KSoc* chip = nullptr;
    std::vector<uint8_t> bytes;
    unsigned bits = 0;
    uint8_t byte = 0;
};

}  // namespace obxsim
