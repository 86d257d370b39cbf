/*
 * Models the chip as a small state machine fed one byte at a time. State 0 expects a control byte,
 * 1 a register number, 2 the value to write and 3 a Clock that fetches the answer. Bytes 0x20, 5,
 * 1 thus take the line off-hook, and 0x60, 12 followed by Clock read the link status. Bytes out of
 * turn are recorded as faults and leave the state as it was. The public methods take the lock;
 * Value and Store rely on their caller holding it.
 */
#include "platform/obxsim/KObxDaa.h"

namespace obxsim {

namespace {
constexpr uint8_t kInterrupts = 4, kControl1 = 5, kControl2 = 6, kRevisions = 11, kLineStatus = 12,
                  kLineRevision = 13, kLoopCurrent = 28, kLoopVoltage = 29;
constexpr uint8_t kOffHook = 0x01, kRdtn = 0x04, kRdt = 0x20, kRdtp = 0x40, kPowerDown = 0x10,
                  kFrameDetect = 0x40;
}  // namespace

void KObxDaa::Byte(uint8_t byte) {
    std::lock_guard<std::mutex> hold(lock);
    if (state == 0) {
        if (byte != 0x20 && byte != 0x60) {
            faults.push_back("DAA chip " + std::to_string(address) + ": control byte " +
                             std::to_string(byte) + " out of turn");
            return;
        }
        writing = byte == 0x20;
        state = 1;
        return;
    }
    if (state == 1) {
        reg = byte;
        state = writing ? 2 : 3;
        return;
    }
    // State 3 survives the stray byte, so the pending read can still be clocked.
    if (state != 2) {
        faults.push_back("DAA chip " + std::to_string(address) + ": byte sent while a read waits");
        return;
    }
    state = 0;
    Store(uint8_t(reg), byte);
}

void KObxDaa::Store(uint8_t r, uint8_t value) {
    writes.emplace_back(r, value);
    // A write can clear these bits but not set them: with 0x01 latched, 0xFE leaves 0 and 0xFF
    // leaves 0x01.
    if (r == kInterrupts)
        registers[r] &= value;
    else
        registers[r] = value;
}

uint8_t KObxDaa::Clock() {
    std::lock_guard<std::mutex> hold(lock);
    if (state != 3) {
        faults.push_back("DAA chip " + std::to_string(address) + ": clocked without a read");
        return 0xFF;
    }
    state = 0;
    return Value(uint8_t(reg));
}

uint8_t KObxDaa::Value(uint8_t r) {
    // A forced answer returns before the reversal check below, so a reversal is latched at the
    // next read of an unforced register.
    if (auto found = forced.find(r); found != forced.end())
        return found->second;
    const bool lineSideUp = !(registers[kControl2] & kPowerDown);
    const bool offHook = registers[kControl1] & kOffHook;
    if (const uint32_t reversals = line.Reversals(); reversals != reversalsSeen) {
        reversalsSeen = reversals;
        registers[kInterrupts] |= 0x01;
    }
    switch (r) {
        case kControl1: {
            // The ring bits are computed, not stored. Ringing on-hook with nothing else set reads
            // 0x60, or 0x24 with the polarity reversed.
            uint8_t value = registers[r] & uint8_t(~(kRdt | kRdtp | kRdtn));
            if (lineSideUp && !offHook && line.Ringing())
                value |= kRdt | (line.Reversed() ? kRdtn : kRdtp);
            return value;
        }
        case kRevisions:
            return 0x35;
        case kLineRevision:
            return 0x18;
        case kLineStatus:
            return lineSideUp ? kFrameDetect : 0x00;
        case kLoopVoltage:
            return lineSideUp ? uint8_t(line.Voltage(offHook)) : 0;
        case kLoopCurrent:
            return lineSideUp ? uint8_t(line.Current(offHook)) : 0;
        default:
            return registers[r];
    }
}

void KObxDaa::Force(uint8_t r, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    forced[r] = value;
}

void KObxDaa::Release(uint8_t r) {
    std::lock_guard<std::mutex> hold(lock);
    forced.erase(r);
}

// Returns the stored byte, without forced answers or the values computed from the line.
uint8_t KObxDaa::Register(uint8_t r) {
    std::lock_guard<std::mutex> hold(lock);
    return registers[r];
}

bool KObxDaa::OffHook() {
    std::lock_guard<std::mutex> hold(lock);
    return registers[kControl1] & kOffHook;
}

std::vector<std::pair<int, uint8_t>> KObxDaa::Writes() {
    std::lock_guard<std::mutex> hold(lock);
    return writes;
}

std::vector<std::string> KObxDaa::Faults() {
    std::lock_guard<std::mutex> hold(lock);
    return faults;
}

}  // namespace obxsim
