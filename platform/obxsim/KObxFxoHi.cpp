/*
 * Takes a chip's command bytes one at a time and gives back reply bytes as they are clocked. Byte
 * hands each one to the frame, which tells whether it completes a write, for Apply, or opens a
 * command, for Command; a read command fills the frame's answer, which Clock then draws from.
 * Status and control writes work on the channels enabled by the last 0x4A write, so that write has
 * to come first. One lock covers the chip, while each line has its own.
 */
#include "platform/obxsim/KObxFxoHi.h"

#include <map>

namespace obxsim {

namespace {
constexpr uint8_t kChannelEnable = 0x4A, kControl = 0x52;
// The number of data bytes each write command takes.
const std::map<uint8_t, size_t> kWrites = {{kChannelEnable, 1}, {0x06, 16},    {0x46, 1}, {0x6C, 1},
                                           {0xC8, 1},           {0x44, 1},     {0x02, 0}, {0x50, 1},
                                           {0x54, 1},           {kControl, 1}, {0x70, 1}, {0x60, 1},
                                           {0x40, 1},           {0x42, 1},     {0x0E, 4}};
}  // namespace

void KObxFxoHi::Byte(uint8_t byte) {
    std::lock_guard<std::mutex> hold(lock);
    const KObxMpiFrame::Step step = frame.Take(byte);
    if (step == KObxMpiFrame::WriteComplete)
        Apply();
    if (step == KObxMpiFrame::ReadCutShort)
        faults.push_back("FXO-HI chip " + std::to_string(address) + ": read cut short");
    // A byte that cuts a read short is itself a command and is still carried out.
    if (step == KObxMpiFrame::ReadCutShort || step == KObxMpiFrame::NewCommand)
        Command(byte);
}

uint8_t KObxFxoHi::Clock() {
    std::lock_guard<std::mutex> hold(lock);
    uint8_t byte = 0xFF;
    if (!frame.Next(byte))
        faults.push_back("FXO-HI chip " + std::to_string(address) + ": clocked without a read");
    return byte;
}

// The channel when exactly one is enabled, or -1: a mask of 0x04 gives 2, while 0x05, 0 and the
// starting 0xFF give -1.
int KObxFxoHi::OneChannel() {
    for (int i = 0; i < Channels; ++i)
        if (enabled == (1 << i))
            return i;
    return -1;
}

uint8_t KObxFxoHi::Status(int channel) {
    // Ringing, in use and reversed clear their bits, while feed sets its own: a fed, quiet line of
    // normal polarity reads 0x1B, and 0x1A while it rings.
    KObxFxoLine& line = lines[channel];
    return uint8_t((line.Ringing() ? 0 : 0x01) | (line.InUse() ? 0 : 0x02) |
                   (line.Reversed() ? 0 : 0x08) | (line.Feed() ? 0x10 : 0));
}

void KObxFxoHi::Command(uint8_t byte) {
    const int channel = OneChannel();
    switch (byte) {
        case 0x73:
            frame.answer = {revision};
            return;
        case 0x55:
            frame.answer = {uint8_t((clockFault ? 0x20 : 0) | (channel >= 0 ? 0x40 : 0))};
            return;
        case 0x53:
            if (channel < 0) {
                faults.push_back("FXO-HI chip " + std::to_string(address) +
                                 ": status of no one channel");
                frame.answer = {0xFF};
                return;
            }
            frame.answer = {Status(channel)};
            return;
        case 0x81:
            frame.answer = {0x00, 0x00};
            return;
    }
    const auto found = kWrites.find(byte);
    if (found == kWrites.end()) {
        faults.push_back("FXO-HI chip " + std::to_string(address) + ": command " +
                         std::to_string(byte) + " not modelled");
        return;
    }
    if (frame.Begin(byte, found->second))
        Apply();
}

// Only the channel enable and 0x52 change state; the other writes are taken in without effect.
void KObxFxoHi::Apply() {
    const uint8_t done = frame.Done();
    const std::vector<uint8_t>& data = frame.data;
    if (done == kChannelEnable) {
        enabled = data[0];
        return;
    }
    if (done != kControl)
        return;
    // A control write reaches every enabled channel: mask 0x05 sets channels 0 and 2 and counts
    // one write on each.
    for (int i = 0; i < Channels; ++i)
        if (enabled & (1 << i)) {
            control[i] = data[0];
            ++controlWrites[i];
        }
}

void KObxFxoHi::SetRevision(uint8_t code) {
    std::lock_guard<std::mutex> hold(lock);
    revision = code;
}

void KObxFxoHi::SetClockFault(bool fault) {
    std::lock_guard<std::mutex> hold(lock);
    clockFault = fault;
}

uint8_t KObxFxoHi::Control(int channel) {
    std::lock_guard<std::mutex> hold(lock);
    return control[channel];
}

int KObxFxoHi::ControlWrites(int channel) {
    std::lock_guard<std::mutex> hold(lock);
    return controlWrites[channel];
}

std::vector<std::string> KObxFxoHi::Faults() {
    std::lock_guard<std::mutex> hold(lock);
    return faults;
}

}  // namespace obxsim
