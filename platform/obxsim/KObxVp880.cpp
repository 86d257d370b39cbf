/*
 * Decodes the line chip's command stream: Byte passes what arrives to the frame, which tells data
 * of a running command from the start of a new one. Command sends odd codes to Answer, which
 * prepares the reply that Clock then takes out of the frame, and even codes to the frame with
 * their data length, so that Apply changes the state once the write is complete. The public
 * methods lock and the private ones expect the lock to be held, so tests can inject or copy state
 * between bytes. The Vp890 runs on the same path with its own command table, product code and
 * signal bits.
 */
#include "platform/obxsim/KObxVp880.h"

#include <cstdio>

namespace obxsim {

namespace {

// Write codes are even; where a register can be read back, its read code is the write code | 1, as
// 0x40 and 0x41.
constexpr uint8_t kChannelEnable = 0x4A, kReset = 0x02, kSlots = 0x40, kSignals = 0x4D,
                  kFaults = 0x4F, kGains = 0x50, kLineState = 0x56, kCodec = 0x60,
                  kCalibrate = 0x7C, kProduct = 0x73;
constexpr uint8_t kRinging = 9, kActive = 4;

// The data length of each write command.
const std::map<uint8_t, size_t> kWrites = {
    {kChannelEnable, 1}, {kReset, 0}, {kSlots, 2},  {kGains, 2}, {kLineState, 1}, {kCodec, 1},
    {kCalibrate, 0},     {0xE0, 36},  {0xE2, 80},  {0xE4, 15},  {0xE6, 22},
};

std::string HexByte(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

}  // namespace

KObxVp880::KObxVp880(uint8_t address) : address(address), writes(kWrites) {}

// The table decides which write commands the chip knows, so a derived chip changes its command set
// without overriding the decoder.
KObxVp880::KObxVp880(uint8_t address, const uint8_t (&code)[2], std::map<uint8_t, size_t> table)
    : address(address), writes(std::move(table)) {
    product[0] = code[0];
    product[1] = code[1];
}

namespace {
// Starts from the Vp880 table. The erased codes then count as not modelled, and the lengths matter
// because they decide how many of the following bytes are data rather than new commands.
std::map<uint8_t, size_t> Vp890Writes() {
    std::map<uint8_t, size_t> table = kWrites;
    table.erase(0xE2);
    table.erase(0xE4);
    table.erase(0xE6);
    table[0xE0] = 30;
    table[0xEA] = 246;
    table[0xEC] = 26;
    return table;
}
constexpr uint8_t kVp890Product[2] = {0x02, 0x01};
}  // namespace

KObxVp890::KObxVp890(uint8_t address) : KObxVp880(address, kVp890Product, Vp890Writes()) {}

// An off-hook, calibrated line without ground key gives 0x01 | 0x04 = 0x05.
uint8_t KObxVp880::SignalBits(const KChannel& channel, int) {
    return uint8_t((channel.offHook ? SignalOffHook : 0) | (channel.groundKey ? SignalGroundKey : 0) |
                   (channel.calibrated ? SignalCalibrated : 0));
}

// Channel 0 reports no signals. Ringing is masked once the line state is Talk: a ringing line with
// feed gives 0x18 before and 0x10 after, if its other bits are clear.
uint8_t KObxVp890::SignalBits(const KChannel& channel, int index) {
    if (index != FxoChannel)
        return 0;
    const bool offHook = channel.lineState == Talk;
    return uint8_t((line.Ringing() && !offHook ? 0x08 : 0) | (line.Feed() ? 0x10 : 0) |
                   (line.Reversed() ? 0x20 : 0) | (line.InUse() ? 0x40 : 0));
}

void KObxVp880::Fault(const std::string& text) {
    faults.push_back("Vp880 chip " + std::to_string(address) + ": " + text);
}

void KObxVp880::Byte(uint8_t byte) {
    std::lock_guard<std::mutex> hold(lock);
    switch (frame.Take(byte)) {
        case KObxMpiFrame::DataByte:
            return;
        case KObxMpiFrame::WriteComplete:
            Apply();
            return;
        case KObxMpiFrame::ReadCutShort:
            // The fault does not swallow the byte: after the break it is still carried out as a
            // new command.
            Fault("read cut short by command " + HexByte(byte));
            break;
        case KObxMpiFrame::NewCommand:
            break;
    }
    Command(byte);
}

uint8_t KObxVp880::Clock() {
    std::lock_guard<std::mutex> hold(lock);
    uint8_t byte = 0xFF;
    if (!frame.Next(byte))
        Fault("clocked without a read");
    return byte;
}

void KObxVp880::Command(uint8_t byte) {
    if (byte & 1) {
        Answer(byte);
        return;
    }
    const auto found = writes.find(byte);
    if (found == writes.end()) {
        Fault("command " + HexByte(byte) + " not modelled");
        return;
    }
    // A true result means no data is awaited, so the command takes effect at once instead of on a
    // later Byte.
    if (frame.Begin(byte, found->second))
        Apply();
}

// A read can answer for one channel, so enabled must be exactly 0x01 or 0x02. With both selected,
// as after construction (0x03), the fault is recorded and channel 0 answers.
int KObxVp880::OneChannel(uint8_t byte) {
    if (enabled == 0x01)
        return 0;
    if (enabled == 0x02)
        return 1;
    Fault("read " + HexByte(byte) + " with channels " + HexByte(enabled));
    return 0;
}

void KObxVp880::Answer(uint8_t byte) {
    switch (byte) {
        case kProduct:
            frame.answer = {product[0], product[1]};
            return;
        // Leaves the switch for the loop below, which answers one byte per channel whatever the
        // channel enable selects.
        case kSignals:
            break;
        case kFaults:
            frame.answer = {faultBits};
            return;
        case kSlots | 1: {
            const KChannel& channel = channels[OneChannel(byte)];
            frame.answer = {channel.slots[0], channel.slots[1]};
            return;
        }
        case kGains | 1: {
            const KChannel& channel = channels[OneChannel(byte)];
            frame.answer = {channel.gains[0], channel.gains[1]};
            return;
        }
        case kLineState | 1:
            frame.answer = {channels[OneChannel(byte)].lineState};
            return;
        case kCodec | 1:
            frame.answer = {channels[OneChannel(byte)].codec};
            return;
        default:
            Fault("command " + HexByte(byte) + " not modelled");
            return;
    }
    for (int i = 0; i < Channels; ++i)
        frame.answer.push_back(SignalBits(channels[i], i));
}

void KObxVp880::Apply() {
    const uint8_t done = frame.Done();
    const std::vector<uint8_t>& data = frame.data;
    // Handled before the channel loop because it sets the selection that later commands use.
    if (done == kChannelEnable) {
        enabled = data[0];
        return;
    }
    // Profiles belong to the whole chip, not to the selected channels; a new one replaces the last
    // with the same code.
    if (done >= 0xE0) {
        profiles[done] = data;
        return;
    }
    if (done == kReset) {
        ++resets;
        // Reset reaches both channels regardless of the channel enable. It clears the line state
        // and calibration, while slots, gains, codec, profiles, the enable and the recorded state
        // writes stay.
        for (KChannel& channel : channels) {
            channel.lineState = 0;
            channel.calibrated = false;
        }
        return;
    }
    for (int i = 0; i < Channels; ++i) {
        // Bit i selects channel i: 0x03 writes both, 0x02 just channel 1, and 0x00 leaves both
        // unchanged.
        if (!(enabled & (1 << i)))
            continue;
        KChannel& channel = channels[i];
        switch (done) {
            case kSlots:
                channel.slots[0] = data[0];
                channel.slots[1] = data[1];
                break;
            case kGains:
                channel.gains[0] = data[0];
                channel.gains[1] = data[1];
                break;
            case kLineState:
                channel.lineState = data[0];
                // Records commanded states alone; the changes made by a reset or a ring trip do
                // not appear here.
                channel.stateWrites.push_back(data[0]);
                break;
            case kCodec:
                channel.codec = data[0];
                break;
            case kCalibrate:
                channel.calibrated = true;
                ++channel.calibrations;
                break;
        }
    }
}

// The channel must be 0 or 1, as it indexes the array unchecked. The trip is tested in this call,
// so a ringing state written while the line is already off-hook stays until the next call with
// offHook true. Going on-hook leaves the line state alone.
void KObxVp880::SetHook(int channel, bool offHook) {
    std::lock_guard<std::mutex> hold(lock);
    KChannel& line = channels[channel];
    line.offHook = offHook;
    // Ring trip: the chip leaves the ringing state by itself.
    if (offHook && line.lineState == kRinging)
        line.lineState = kActive;
}

void KObxVp880::SetGroundKey(int channel, bool pressed) {
    std::lock_guard<std::mutex> hold(lock);
    channels[channel].groundKey = pressed;
}

void KObxVp880::SetFaults(uint8_t bits) {
    std::lock_guard<std::mutex> hold(lock);
    faultBits = bits;
}

// Takes effect at the next product code read; an answer already prepared keeps the old bytes.
void KObxVp880::SetProductCode(uint8_t first, uint8_t second) {
    std::lock_guard<std::mutex> hold(lock);
    product[0] = first;
    product[1] = second;
}

// Returns a copy made under the lock, so the caller sees one consistent state while other threads
// go on driving the chip.
KObxVp880::KChannel KObxVp880::Channel(int channel) {
    std::lock_guard<std::mutex> hold(lock);
    return channels[channel];
}

std::vector<uint8_t> KObxVp880::Profile(uint8_t command) {
    std::lock_guard<std::mutex> hold(lock);
    // A profile that was never written comes back as an empty vector.
    return profiles[command];
}

int KObxVp880::Resets() {
    std::lock_guard<std::mutex> hold(lock);
    return resets;
}

std::vector<std::string> KObxVp880::Faults() {
    std::lock_guard<std::mutex> hold(lock);
    return faults;
}

}  // namespace obxsim
