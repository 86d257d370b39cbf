/*
 * Carries out the trunk buses' commands on simulated chips. Complete acts on a whole command: it
 * writes registers, queues HDLC bytes or, for a framer bus read, stores the value in fetched;
 * Answer supplies reply bytes by their position in the command. Both, and the methods that change
 * lines, work under one lock that is not recursive, so the private helpers take none and must be
 * called with it held.
 */
#include "platform/obxsim/KObxTrunk.h"

#include <cstdio>

namespace obxsim {

namespace {
constexpr int kIdentification = 0x3F;
// Registers of the line model.
constexpr int kFrameStatus = 0x30, kLineStatus = 0x31, kLatchedStatus = 0x42;
constexpr int kReceiveCas = 0x90, kCasOffset = 0x40;
constexpr uint8_t kWindow = 0x10, kPage = 0x00, kCanceller = 0x08;

}  // namespace

void KObxTrunk::Attach(KObxFpgaCore& core) {
    for (KObxBus bus : {KObxBus::FramerBus, KObxBus::TrunkControl, KObxBus::Cpld, KObxBus::TrunkV2,
                        KObxBus::Hdlc})
        core.Attach(bus, this);
}

// The reference stays valid as other framers are added, since a map does not move its elements; no
// lock is taken here.
KObxTrunk::KFramer& KObxTrunk::Framer(uint8_t address) {
    return framers[address];
}

// Page 3 with register 0x1F gives 0x3F; the window's high nibble is dropped.
int KObxTrunk::Index(uint8_t address, uint8_t reg) {
    return (framers[address].page & 0x0F) << 4 | (reg & 0x0F);
}

uint8_t KObxTrunk::Read(uint8_t address, uint8_t reg) {
    const int index = Index(address, reg);
    KFramer& framer = framers[address];
    if (index == kIdentification)
        return framer.identification;
    // Only a framer with a line entry shows line faults; one never cabled, plugged or injected
    // reads back what its registers hold.
    if (lines.count(address))
        return LineRead(address, index, framer.registers[index]);
    return framer.registers[index];
}

// Line conditions are ORed onto the stored bits, so a bit already set in the register stays. Lost
// signal brings the frame and multiframe bits with it: with nothing injected, a pulled cable turns
// a stored 0 into 0xC0 at 0x30 and into 0x10 at 0x31.
uint8_t KObxTrunk::LineRead(uint8_t address, int index, uint8_t stored) {
    const KLine& line = lines[address];
    const bool signal = line.plugged && line.peer >= 0;
    const KFramer* far = signal ? &framers[uint8_t(line.peer)] : nullptr;
    const bool remote = line.remoteAlarm;
    const bool los = !signal, frame = los || line.frameLoss;
    auto bit = [](bool on, uint8_t mask) { return on ? mask : uint8_t(0); };
    switch (index) {
        case kLatchedStatus:
            return stored | bit(los, 0x10) | bit(line.ais, 0x40) | bit(remote, 0x80);
        case kLineStatus:
            return stored | bit(los, 0x10) | bit(line.ais, 0x04) | bit(remote, 0x02);
        case kFrameStatus:
            return stored | bit(frame, 0x80) | bit(frame || line.multiframeLoss, 0x40);
    }
    // 0x90 reads the far framer's 0x50 and 0xAF its 0x6F; with no signal the result is 0.
    if (index >= kReceiveCas && index < kReceiveCas + 0x20)
        return far ? far->registers[index - kCasOffset] : 0;
    return stored;
}

void KObxTrunk::Write(uint8_t address, uint8_t reg, uint8_t value) {
    // The identification register keeps its value.
    const int index = Index(address, reg);
    KFramer& framer = framers[address];
    // Recorded even for the identification register, whose value then stays as it was.
    framer.writes.emplace_back(uint8_t(index), value);
    if (index != kIdentification)
        framer.registers[index] = value;
}

void KObxTrunk::Cable(uint8_t a, uint8_t b) {
    std::lock_guard<std::mutex> hold(lock);
    lines[a].peer = b;
    lines[b].peer = a;
    lines[a].plugged = lines[b].plugged = true;
    framers[a].identification = framers[b].identification = kWorkingFramer;
}

void KObxTrunk::Plug(uint8_t address, bool plugged) {
    std::lock_guard<std::mutex> hold(lock);
    KLine& line = lines[address];
    line.plugged = plugged;
    // A framer without a cable changes only its own flag, and LinePeer still gives -1 for it.
    if (line.peer >= 0)
        lines[uint8_t(line.peer)].plugged = plugged;
}

int KObxTrunk::LinePeer(uint8_t address) {
    std::lock_guard<std::mutex> hold(lock);
    // Looked up with find, as operator[] would create a line and make Read report lost signal for
    // a framer that has none.
    const auto found = lines.find(address);
    return found != lines.end() && found->second.plugged ? found->second.peer : -1;
}

// Here reg is the full index 0 to 255, not a window offset; the page is not used and nothing is
// added to writes.
void KObxTrunk::SetRegister(uint8_t address, uint8_t reg, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    if (reg == kIdentification)
        framers[address].identification = value;
    else
        framers[address].registers[reg] = value;
}

std::vector<std::pair<uint8_t, uint8_t>> KObxTrunk::TakeWrites(uint8_t address) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    writes.swap(framers[address].writes);
    return writes;
}

// Page 2 and offset 0x25 give 0x45; with 6 page bits the highest register is 0x7FF.
int KObxTrunk::CancellerRegister(uint8_t offset) const {
    return cancellerPage << 5 | (offset & 0x1F);
}

uint8_t KObxTrunk::FramerAnswer(const std::vector<uint8_t>& command, size_t at) {
    return command[0] == 0x89 && at == 1 ? fetched : 0xFF;
}

uint8_t KObxTrunk::HdlcAnswer(const std::vector<uint8_t>& command, size_t at) {
    const int link = command[1] >> 4;
    if (command[0] != 0xDF || link >= kLinks)
        return 0xFF;
    const int reg = command[1] & 0x0F;
    if (reg != 0) {
        if (at < 3)
            return 0xFF;
        uint16_t value = 0;
        if (reg == 2)
            value = uint16_t(transmitFifo[link].size());
        else if (reg == 3)
            value = uint16_t(received[link].size());
        // A fill of 300 (0x012C) is sent as 0x01, then 0x2C.
        return uint8_t(at == 3 ? value >> 8 : value);
    }
    if (at < 3)
        return 0xFF;
    if (received[link].empty()) {
        faults.push_back("HDLC receive queue of link " + std::to_string(link) + " read empty");
        return 0xFF;
    }
    // Each call takes a byte off the queue, so Answer must be asked just once per position.
    const uint8_t byte = received[link].front();
    received[link].pop_front();
    return byte;
}

uint8_t KObxTrunk::Answer(const std::vector<uint8_t>& command, size_t at) {
    std::lock_guard<std::mutex> hold(lock);
    switch (command[0]) {
        case 0x89:
            return FramerAnswer(command, at);
        case 0xC1:
            return at == 5 ? cpld[command[1]] : 0xFF;
        case 0x9E:
            // Positions 2 to 4 give the high, middle and low byte: 0x123456 goes out as 0x12,
            // 0x34, 0x56.
            return at >= 2 && at <= 4 ? uint8_t(interrupts >> (8 * (4 - at))) : 0xFF;
        case 0x8E:
            if (at != 1)
                return 0xFF;
            // The count steps before it is sent: the first read shows 1, and 0 follows 15.
            pllCount = uint8_t((pllCount + 1) & 0x0F);
            return uint8_t((pllStatus & 0xF0) | pllCount);
        case 0xDF:
            return HdlcAnswer(command, at);
    }
    return 0xFF;
}

void KObxTrunk::Complete(const std::vector<uint8_t>& command) {
    std::lock_guard<std::mutex> hold(lock);
    switch (command[0]) {
        // Bit 3 of the address is tested first, because a canceller's offset can have the value
        // that selects a page on a framer.
        case 0x69:
            if (command[1] & kCanceller)
                cancellers[command[1]].Write(CancellerRegister(command[2]), command[3]);
            else if (command[2] == kPage)
                framers[command[1]].page = command[3];
            else if ((command[2] & 0xF0) == kWindow)
                Write(command[1], command[2], command[3]);
            else
                faults.push_back("framer register write " + Hex(command));
            return;
        // The value is read now and kept in fetched until the next such read, so later register
        // writes do not change what 0x89 returns.
        case 0xE1:
            if (command[1] & kCanceller)
                fetched = cancellers[command[1]].Read(CancellerRegister(command[2]));
            else if ((command[2] & 0xF0) == kWindow)
                fetched = Read(command[1], command[2]);
            else
                faults.push_back("framer register read " + Hex(command));
            return;
        case 0x09:
            cancellerPage = command[1] & 0x3F;
            return;
        case 0x49:
            control[command[1]] = command[2];
            controlWrites.emplace_back(command[1], command[2]);
            return;
        case 0x0D:
            clockSelections.push_back(command[1]);
            return;
        case 0x0E:
            framerControlBytes.push_back(command[1]);
            return;
        case 0x1E:
            interrupts = uint32_t(command[2]) << 16 | uint32_t(command[3]) << 8 | command[4];
            return;
        case 0x5F: {
            const int link = command[1] >> 4;
            // A burst is taken whole or not at all: with 1000 bytes waiting 24 more fit, while 25
            // are dropped and noted as a fault. The link is checked first, as it indexes the
            // array.
            if (link >= kLinks || transmitFifo[link].size() + command[2] > kTransmitFifo) {
                faults.push_back("HDLC transmit FIFO overflow: " + Hex(command));
                return;
            }
            transmitFifo[link].insert(transmitFifo[link].end(), command.begin() + 3, command.end());
            hdlcCable.Carry(link, transmitFifo[link], received);
            return;
        }
    }
}

}  // namespace obxsim
