#include "platform/obxsim/KObxGsm.h"

#include <algorithm>

#include "platform/soc/KSoc.h"

namespace obxsim {

namespace {
constexpr uint8_t kUartFifo = 0x00, kSimFifo = 0x10, kUartWaiting = 0x02;
constexpr uint8_t kFirstRegister = 0x02, kLastRegister = 0x1C;
}  // namespace

void KObxGsm::Attach(KObxFpgaCore& core) {
    for (KObxBus bus : {KObxBus::Gsm, KObxBus::SlotId})
        core.Attach(bus, this);
}

KObxGsm::KUnit* KObxGsm::Unit(const std::vector<uint8_t>& command) {
    if (command[2] < kUnits)
        return &units[command[2]];
    faults.push_back("GSM unit " + std::to_string(command[2]) + " does not exist: " + Hex(command));
    return nullptr;
}

uint8_t KObxGsm::FifoAnswer(const std::vector<uint8_t>& command, size_t at) {
    if (at < 4)
        return 0xFF;
    KUnit* unit = Unit(command);
    if (!unit)
        return 0xFF;
    std::deque<uint8_t>& fifo = command[1] == kSimFifo ? unit->simReceived : unit->uartReceived;
    if (command[1] != kUartFifo && command[1] != kSimFifo) {
        faults.push_back("no FIFO " + Hex(command));
        return 0xFF;
    }
    if (fifo.empty()) {
        faults.push_back("FIFO read beyond the received bytes: " + Hex(command));
        return 0xFF;
    }
    const uint8_t byte = fifo.front();
    fifo.pop_front();
    return byte;
}

uint8_t KObxGsm::Answer(const std::vector<uint8_t>& command, size_t at) {
    std::lock_guard<std::mutex> hold(lock);
    const uint8_t code = command[0];
    if ((code & 0xFC) == 0x98)
        return at >= 2 && at <= 5 ? uint8_t(slotIds[code & 3] >> (8 * (5 - at))) : 0xFF;
    if (code == 0xFB)
        return FifoAnswer(command, at);
    if (code != 0xEB || at != 3)
        return 0xFF;
    KUnit* unit = Unit(command);
    const uint8_t reg = command[1];
    if (!unit || reg < kFirstRegister || reg > kLastRegister) {
        faults.push_back("GSM register read " + Hex(command));
        return 0xFF;
    }
    if (reg == kUartWaiting)
        return uint8_t(std::min<size_t>(unit->uartReceived.size(), 0xFF));
    return unit->registers[reg];
}

void KObxGsm::Complete(const std::vector<uint8_t>& command) {
    std::lock_guard<std::mutex> hold(lock);
    switch (command[0]) {
        case 0x6B: {
            KUnit* unit = Unit(command);
            if (!unit || command[1] < kFirstRegister || command[1] > kLastRegister) {
                faults.push_back("GSM register write " + Hex(command));
                return;
            }
            unit->registers[command[1]] = command[3];
            return;
        }
        case 0x7B: {
            KUnit* unit = Unit(command);
            if (!unit)
                return;
            std::vector<uint8_t>& sent = command[1] == kSimFifo ? unit->simSent : unit->uartSent;
            sent.insert(sent.end(), command.begin() + 4, command.end());
            return;
        }
    }
}

void KObxModemControl::Wire(soc::KSoc& socChip) {
    chip = &socChip;
    chip->Pin(kDataIn).responder = [this] { return Bit(); };
}

int KObxModemControl::Bit() {
    std::lock_guard<std::mutex> hold(lock);
    byte = uint8_t(byte << 1 | (chip->Pin(kDataOut).level ? 1 : 0));
    if (++bits == 8) {
        bytes.push_back(byte);
        bits = 0;
        byte = 0;
    }
    // The logic answers nothing: the line idles high.
    return 1;
}

std::vector<uint8_t> KObxModemControl::Bytes() {
    std::lock_guard<std::mutex> hold(lock);
    return bytes;
}

}  // namespace obxsim
