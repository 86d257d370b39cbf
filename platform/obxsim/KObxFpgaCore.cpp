/*
 * Parses the control port's byte stream into commands and produces the reply stream. Receive
 * gathers bytes in command, fetches a reply byte from Answer while the command is still coming in,
 * asks CommandLength whether it is whole, and lets Complete carry it out or pass it to the device
 * on its bus. Replies leave through line, a queue that delays them. One lock guards this state:
 * Receive and the accessors take it, and the private methods expect it held. Outside a burst
 * framed by BeginBurst and EndBurst, bytes are parsed without a limit.
 */
#include "platform/obxsim/KObxFpgaCore.h"

#include <cstdio>

#include "platform/soc/KSoc.h"

namespace obxsim {

namespace {
constexpr uint8_t kIdleByte = 0x00, kPlaceholder = 0xCC;
constexpr uint8_t kWordWrite = 0x7D, kWordRead = 0xFD, kSetting = 0x4D, kCollisionCheck = 0xA9;
constexpr uint8_t kModuleKind = 0x08;
constexpr uint8_t kMailboxByte = 0x2A, kHdlcRead = 0xDF, kHdlcWrite = 0x5F;
constexpr uint8_t kFifoRead = 0xFB, kFifoWrite = 0x7B;
constexpr uint8_t kRegisterSpace = 0x80;
// The FPGA itself serves a command: no bus.
constexpr int kCore = -1;

// One row per fixed-length command; the FIFO, HDLC and mailbox commands,
// whose length depends on their bytes, are measured apart.
struct KCommandRow {
    uint8_t byte;
    uint8_t length;
    int bus;
    // Idle bytes the slow device behind needs before the next command.
    uint8_t idle = 0;
};

// The FIFO, HDLC and mailbox bytes have rows too: Receive needs them to know the byte and Device
// to find its bus, but CommandLength settles their length before it looks here.
constexpr KCommandRow kCatalogue[] = {
    {0x28, 3, int(KObxBus::ControlRegisters)},
    {0xA8, 3, int(KObxBus::ControlRegisters)},
    {0x49, 5, int(KObxBus::TrunkControl)},
    {0x69, 4, int(KObxBus::FramerBus)},
    {0xE1, 5, int(KObxBus::FramerBus)},
    {0x89, 2, int(KObxBus::FramerBus)},
    {0x09, 2, int(KObxBus::FramerBus)},
    {0xA9, 3, kCore},
    {0xC1, 8, int(KObxBus::Cpld)},
    {0x8A, 5, int(KObxBus::Mailbox)},
    {0x2A, 3, int(KObxBus::Mailbox)},
    {0x6B, 4, int(KObxBus::Gsm)},
    {0xEB, 4, int(KObxBus::Gsm)},
    {0xFB, 4, int(KObxBus::Gsm)},
    {0x7B, 4, int(KObxBus::Gsm)},
    {0x2C, 3, int(KObxBus::AnalogChip), 10},
    {0xA4, 3, int(KObxBus::AnalogChip), 10},
    {0x8C, 2, int(KObxBus::AnalogChip)},
    {0x7D, 6, kCore},
    {0xFD, 6, kCore},
    {0x4D, 3, kCore},
    {0x08, 2, kCore},
    {0x0D, 2, int(KObxBus::TrunkV2)},
    {0x0E, 2, int(KObxBus::TrunkV2)},
    {0x1E, 5, int(KObxBus::TrunkV2)},
    {0x9E, 5, int(KObxBus::TrunkV2)},
    {0x8E, 2, int(KObxBus::TrunkV2)},
    {0xDF, 3, int(KObxBus::Hdlc)},
    {0x5F, 3, int(KObxBus::Hdlc)},
    {0x98, 6, int(KObxBus::SlotId)},
    {0x99, 6, int(KObxBus::SlotId)},
    {0x9A, 6, int(KObxBus::SlotId)},
    {0x9B, 6, int(KObxBus::SlotId)},
};

const KCommandRow* Row(uint8_t byte) {
    for (const KCommandRow& row : kCatalogue)
        if (row.byte == byte)
            return &row;
    return nullptr;
}

// In the order of KObxBus, which indexes it.
const char* const kBusNames[] = {
    "control registers", "trunk control", "framer bus", "trunk CPLD",      "trunk v2", "HDLC",
    "GSM units",         "analog chips",  "mailbox",    "slot identifiers"};

}  // namespace

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

const char* BusName(KObxBus bus) {
    return size_t(bus) < size_t(KObxBus::Count) ? kBusNames[size_t(bus)] : "no bus";
}

KObxFpgaCore::KObxFpgaCore() : switchMemory(kTimeslots), registers(kTimeslots) {
    // The queue starts with two idle bytes, and Receive adds one and takes one, so the answer to
    // byte n leaves with byte n + 2.
    line.assign(kReplyDelay, kIdle);
}

void KObxFpgaCore::Wire(soc::KSoc& chip) {
    chip.mcasp.controlFarEnd = [this](uint8_t sent) { return Receive(sent); };
}

void KObxFpgaCore::BeginBurst(uint32_t length) {
    std::lock_guard<std::mutex> hold(lock);
    command.clear();
    line.assign(kReplyDelay, kIdle);
    framed = true;
    remaining = length;
}

void KObxFpgaCore::EndBurst() {
    std::lock_guard<std::mutex> hold(lock);
    // A mailbox byte may stand without its answer byte.
    if (!command.empty() && command[0] == kMailboxByte && command.size() == 3)
        Complete();
    // A pause still owed at the end of the stream counts as cut short.
    CheckIdle();
    if (!command.empty())
        Error("stream ends inside command " + Hex(command));
    command.clear();
    framed = false;
}

void KObxFpgaCore::Attach(KObxBus bus, KObxFpgaDevice* device) {
    std::lock_guard<std::mutex> hold(lock);
    devices[size_t(bus)] = device;
}

void KObxFpgaCore::AddRegisterReader(KRegisterReader reader) {
    std::lock_guard<std::mutex> hold(lock);
    registerReaders.push_back(std::move(reader));
}

KObxFpgaCore::KSwitchEntry KObxFpgaCore::Switch(uint16_t destination) {
    std::lock_guard<std::mutex> hold(lock);
    return switchMemory.at(destination);
}

std::vector<KObxFpgaCore::KSwitchEntry> KObxFpgaCore::SwitchMemory() {
    std::lock_guard<std::mutex> hold(lock);
    return switchMemory;
}

uint16_t KObxFpgaCore::Register(uint16_t address) {
    std::lock_guard<std::mutex> hold(lock);
    return registers.at(address);
}

void KObxFpgaCore::SetRegister(uint16_t address, uint16_t value) {
    std::lock_guard<std::mutex> hold(lock);
    registers.at(address) = value;
}

std::vector<std::pair<uint8_t, uint8_t>> KObxFpgaCore::Settings() {
    std::lock_guard<std::mutex> hold(lock);
    return settings;
}

std::vector<uint8_t> KObxFpgaCore::ModuleKinds() {
    std::lock_guard<std::mutex> hold(lock);
    return moduleKinds;
}

std::vector<std::string> KObxFpgaCore::ProtocolErrors() {
    std::lock_guard<std::mutex> hold(lock);
    return errors;
}

size_t KObxFpgaCore::Commands() {
    std::lock_guard<std::mutex> hold(lock);
    return commands;
}

void KObxFpgaCore::SetCollisionAnswer(uint8_t answer) {
    std::lock_guard<std::mutex> hold(lock);
    collisionAnswer = answer;
}

// The register readers stay, as the devices do.
void KObxFpgaCore::Reset() {
    std::lock_guard<std::mutex> hold(lock);
    switchMemory.assign(kTimeslots, KSwitchEntry{});
    registers.assign(kTimeslots, 0);
    settings.clear();
    moduleKinds.clear();
    errors.clear();
    commands = 0;
    collisionAnswer = 0;
    command.clear();
    line.assign(kReplyDelay, kIdle);
    framed = false;
    idleNeeded = idleSeen = 0;
}

// Runs when the next command starts or the stream ends. The pause is struck off after the report,
// so one short pause gives one error.
void KObxFpgaCore::CheckIdle() {
    if (idleNeeded > 0)
        Error(idleAfter + " is followed by " + std::to_string(idleSeen) + " idle bytes, not " +
              std::to_string(idleNeeded));
    idleNeeded = idleSeen = 0;
}

void KObxFpgaCore::Error(const std::string& text) {
    errors.push_back(text);
}

KObxFpgaDevice* KObxFpgaCore::Device(uint8_t byte) {
    const KCommandRow* row = Row(byte);
    return row && row->bus != kCore ? devices[row->bus] : nullptr;
}

// Fixed lengths come from the catalogue, while counted commands add their count byte: 7B with 3 in
// its fourth byte is 4 + 3 = 7 bytes long, 5F with 3 in its third is 6.
size_t KObxFpgaCore::CommandLength() const {
    const uint8_t byte = command[0];
    switch (byte) {
        case kFifoRead:
        case kFifoWrite:
            return command.size() < 4 ? 0 : 4 + size_t(command[3]);
        case kHdlcRead:
            if (command.size() < 2)
                return 0;
            // A register read names its register in the low nibble; a data
            // read leaves it 0 and counts its bytes.
            if (command[1] & 0x0F)
                return 5;
            [[fallthrough]];
        case kHdlcWrite:
            return command.size() < 3 ? 0 : 3 + size_t(command[2]);
        case kMailboxByte:
            // Three bytes, and the placeholder of its answer when it has one.
            return command.size() < 4 ? 0 : command[3] == kPlaceholder ? 4 : 3;
    }
    const KCommandRow* row = Row(byte);
    return row ? row->length : 1;
}

uint8_t KObxFpgaCore::Answer(size_t at) {
    const uint8_t byte = command[0];
    if (byte == kCollisionCheck)
        return at == 2 ? collisionAnswer : kIdle;
    // The value goes out high byte first, at positions 4 and 5. FD 81 23 asks for register 0x123;
    // the twelve address bits cannot pass 4095, so the index stays inside the register space.
    if (byte == kWordRead && at >= 4 && command.size() > 2 && (command[1] & kRegisterSpace)) {
        const uint16_t address = uint16_t((command[1] & 0x0F) << 8 | command[2]);
        uint16_t value = registers[address];
        // The first reader that returns true decides; otherwise the stored register stands. The
        // readers run once for each of the two bytes, so a reader must give the same value both
        // times.
        for (const KRegisterReader& reader : registerReaders)
            if (reader(address, switchMemory, registers, value))
                break;
        return uint8_t(at == 4 ? value >> 8 : value);
    }
    KObxFpgaDevice* device = Device(byte);
    return device ? device->Answer(command, at) : kIdle;
}

void KObxFpgaCore::Complete() {
    ++commands;
    // Emptied before the work is done, so that after any early return below the next byte starts a
    // new command.
    const std::vector<uint8_t> whole = std::move(command);
    command.clear();
    const uint8_t byte = whole[0];
    if (const KCommandRow* timed = Row(byte); timed && timed->idle) {
        idleNeeded = timed->idle;
        idleSeen = 0;
        idleAfter = Hex(whole);
    }
    if (byte == kWordWrite || byte == kWordRead) {
        const size_t address = size_t(whole[1] & 0x0F) << 8 | whole[2];
        // The fourth byte must be 2, and only the register space can be read: a read aimed at the
        // switch memory is malformed.
        if (whole[3] != 2 || (byte == kWordRead && !(whole[1] & kRegisterSpace))) {
            Error("malformed word command " + Hex(whole));
            return;
        }
        // Answer has already sent the value while the bytes came in.
        if (byte == kWordRead)
            return;
        // 7D 81 23 02 14 56 puts 0x1456 in register 0x123; 7D 01 23 02 14 56 gives destination
        // 0x123 the codec 1 and the source 0x456.
        if (whole[1] & kRegisterSpace)
            registers[address] = uint16_t(whole[4] << 8 | whole[5]);
        else
            switchMemory[address] = {uint8_t(whole[4] >> 4),
                                     uint16_t((whole[4] & 0x0F) << 8 | whole[5]), true};
        return;
    }
    if (byte == kSetting) {
        settings.emplace_back(whole[1], whole[2]);
        return;
    }
    if (byte == kModuleKind) {
        moduleKinds.push_back(whole[1]);
        return;
    }
    if (byte == kCollisionCheck)
        return;
    const KCommandRow* row = Row(byte);
    KObxFpgaDevice* device = Device(byte);
    // The commands the core serves itself have returned by now and Receive admits only catalogued
    // bytes, so row is not null and a missing device means none is attached.
    if (!device) {
        Error("command " + Hex(whole) + " for the " + BusName(KObxBus(row->bus)) +
              ", which has no device");
        return;
    }
    // The lock is held and is not recursive, so a device must not call back a core method that
    // takes it.
    device->Complete(whole);
}

uint8_t KObxFpgaCore::Receive(uint8_t byte) {
    std::lock_guard<std::mutex> hold(lock);
    uint8_t answer = kIdle;
    // Such bytes are not parsed, but they still push the last answers out of the queue.
    if (framed && remaining == 0) {
        // The port's delay bytes behind the burst.
    } else {
        if (framed)
            --remaining;
        // Only the next byte tells whether a mailbox command has three or four bytes: after 2A a
        // b, a CC belongs to it, and anything else closes it first and is then read as the start
        // of the next command.
        if (!command.empty() && command[0] == kMailboxByte && command.size() == 3 &&
            byte != kPlaceholder)
            Complete();
        // Zero counts as idle only between commands; inside one it is data.
        if (command.empty() && byte == kIdleByte) {
            // Idle time for a slow device.
            if (idleNeeded > 0 && ++idleSeen >= idleNeeded)
                idleNeeded = idleSeen = 0;
        } else if (command.empty() && !Row(byte)) {
            // Its length is unknown, so only this byte is dropped and the next one is tried as a
            // command.
            char text[48];
            snprintf(text, sizeof text, "unknown command byte %02X", byte);
            Error(text);
        } else {
            if (command.empty())
                CheckIdle();
            // Answer needs this byte in place and Complete empties the command, so the answer is
            // fetched between the two.
            command.push_back(byte);
            answer = command.size() > 1 ? Answer(command.size() - 1) : kIdle;
            const size_t length = CommandLength();
            if (length != 0 && command.size() >= length)
                Complete();
        }
    }
    line.push_back(answer);
    const uint8_t out = line.front();
    line.pop_front();
    return out;
}

}  // namespace obxsim
