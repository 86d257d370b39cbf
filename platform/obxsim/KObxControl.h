#pragma once
// The module control registers behind the simulated FPGA: [28 r v] writes
// register r (bit 7 the second bank of a control line), [A8 r CC] reads it.
// They enable the GSM board's modems, select SIMs, drive the modular slots'
// control lines and the FXO echo cancellers' chip and module selects.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/obxsim/KObxFpgaCore.h"

namespace obxsim {

class KObxControl : public KObxFpgaDevice {
public:
    void Attach(KObxFpgaCore& core) { core.Attach(KObxBus::ControlRegisters, this); }
    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override {
        return at == 2 ? Value(command[1]) : 0xFF;
    }
    void Complete(const std::vector<uint8_t>& command) override {
        std::lock_guard<std::mutex> hold(lock);
        if (command[0] != 0x28)
            return;
        values[command[1]] = command[2];
        writes.emplace_back(command[1], command[2]);
    }
    // The register's value; a register never written reads 0xFF (no
    // module drives it).
    uint8_t Value(uint8_t reg) {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = values.find(reg);
        return found == values.end() ? 0xFF : found->second;
    }

    std::map<uint8_t, uint8_t> values;
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    std::mutex lock;
};

}  // namespace obxsim
