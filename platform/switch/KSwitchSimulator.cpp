/*
 * Checks each request frame, runs it against in-memory register, VLAN, EEPROM and counter tables,
 * and builds the reply. Handle is the way in: a caller with raw frames uses its return value,
 * while the constructor's send callback queues that value for next to hand out. Register lists go
 * through Write and Read, which turn a few addresses into table operations and treat the others as
 * plain storage.
 */
#include "platform/switch/KSwitchSimulator.h"

#include <cerrno>
#include <cstring>

namespace platform::sw {

namespace {

constexpr uint8_t kRmuDestination[6] = {0x01, 0x50, 0x43, 0x00, 0x00, 0x00};
constexpr uint32_t kGlobal1 = 0x1B, kGlobal2 = 0x1C;

uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value));
}

}  // namespace

KSwitchSimulator::KSwitchSimulator() {
    // The callbacks find the simulator through this pointer, so the object must stay at its
    // address while the transport is in use.
    transport.context = this;
    transport.mac[0] = 0x02;
    transport.mac[5] = 0x01;
    transport.send = [](void* context, const uint8_t* frame, size_t length) {
        auto* self = static_cast<KSwitchSimulator*>(context);
        if (auto answer = self->Handle(frame, length))
            self->answers.push_back(std::move(*answer));
        return 0;
    };
    transport.next = [](void* context, const uint8_t** frame, size_t* length) {
        auto* self = static_cast<KSwitchSimulator*>(context);
        if (self->answers.empty())
            return 0;
        // The caller gets only a pointer, so the member keeps the bytes alive until a later call
        // takes the next answer.
        self->taken = std::move(self->answers.front());
        self->answers.pop_front();
        *frame = self->taken.data();
        *length = self->taken.size();
        return 1;
    };
}

const marvell_transport_t* KSwitchSimulator::Transport() { return &transport; }

std::optional<Frame> KSwitchSimulator::Handle(const uint8_t* frame, size_t length) {
    frames.push_back({true, Frame(frame, frame + length)});
    // The 64 bytes include the four of the check sequence, so the fixed offsets read below lie
    // inside the frame.
    if (length < 64 || std::memcmp(frame, kRmuDestination, 6) != 0 || Get16(frame + 12) != 0xDADA ||
        Get16(frame + 20) != 0xDADA) {
        protocolErrors.push_back("not an RMU request");
        return std::nullopt;
    }
    if (swmgr_crc32(frame, length - 4) !=
        (frame[length - 4] | frame[length - 3] << 8 | frame[length - 2] << 16 | uint32_t(frame[length - 1]) << 24)) {
        protocolErrors.push_back("bad frame check sequence");
        return std::nullopt;
    }
    // Comes after recording and validation, so malformed frames are still logged while the
    // simulator keeps quiet.
    if (silent)
        return std::nullopt;
    const uint8_t* payload = frame + 22;
    const size_t size = length - 22 - 4;
    std::vector<uint8_t> answer;
    switch (Get16(payload + 4)) {
    case 0x0000:
        // The identity overwrites bytes 2 and 3 of the echoed head, and padding to 42 makes the
        // reply 22 + 42 = 64 bytes.
        answer.assign(payload, payload + 6);
        answer[2] = static_cast<uint8_t>(identity >> 8);
        answer[3] = static_cast<uint8_t>(identity);
        answer.resize(42, 0);
        break;
    case 0x1020:
        answer = MibDump(payload, size);
        break;
    case 0x2000:
        answer = RegisterList(payload, size);
        break;
    default:
        protocolErrors.push_back("unknown request code");
        return std::nullopt;
    }
    Frame reply = Answer(frame, answer);
    // Strays go straight into the transport's queue, ahead of the real answer, which send appends
    // after Handle returns. They differ from it in byte 19 of the copied header.
    for (; strayAnswersFirst > 0; --strayAnswersFirst) {
        Frame stray = reply;
        stray[19] = static_cast<uint8_t>(stray[19] + 1);
        answers.push_back(stray);
    }
    frames.push_back({false, reply});
    return reply;
}

// The tag goes back unaltered so the sender can match the reply to its request; no check sequence
// is appended.
Frame KSwitchSimulator::Answer(const uint8_t* request, const std::vector<uint8_t>& payload) {
    Frame reply(request + 6, request + 12);  // back to the sender
    reply.insert(reply.end(), kMac, kMac + 6);
    reply.insert(reply.end(), request + 12, request + 22);  // EtherType, tag, EtherType
    reply.insert(reply.end(), payload.begin(), payload.end());
    return reply;
}

// Echoes each word; a read replaces the low 16 bits of its echo, so a result sits where its
// request stood. For example, 0x0765B000 splits into operation 0x04, device 0x1B, register 0x05
// and data 0xB000.
std::vector<uint8_t> KSwitchSimulator::RegisterList(const uint8_t* payload, size_t length) {
    std::vector<uint8_t> answer(payload, payload + 6);
    for (size_t at = 6; at + 4 <= length; at += 4) {
        const uint32_t word = static_cast<uint32_t>(Get16(payload + at)) << 16 | Get16(payload + at + 2);
        Put32(answer, word);
        // Stopping here keeps padding after the marker from being run as operations.
        if (word == 0xFFFFFFFF)
            return answer;
        const uint32_t operation = (word >> 24) & 0xFC;
        const uint32_t device = (word >> 21) & 0x1F;
        const uint32_t reg = (word >> 16) & 0x1F;
        const uint16_t data = static_cast<uint16_t>(word);
        if (operation == 0x04) {
            Write(device, reg, data);
        } else if (operation == 0x08) {
            const uint16_t value = Read(device, reg);
            answer[answer.size() - 2] = static_cast<uint8_t>(value >> 8);
            answer[answer.size() - 1] = static_cast<uint8_t>(value);
        } else if (operation != 0x10 && operation != 0x1C) {
            protocolErrors.push_back("unknown register operation");
        }
        // Every busy bit is clear at once: a wait ends as soon as it starts.
    }
    protocolErrors.push_back("register list without its end marker");
    return answer;
}

std::vector<uint8_t> KSwitchSimulator::MibDump(const uint8_t* payload, size_t length) {
    std::vector<uint8_t> answer(payload, payload + 6);
    const uint16_t port = length >= 8 ? Get16(payload + 6) : 0;
    if (port >= mibs.size()) {
        protocolErrors.push_back("counter dump of an unknown port");
        return answer;
    }
    // Port 3 goes out as 0x0018. A full dump is 6 + 2 + 4 + 37 * 4 = 160 bytes.
    Put16(answer, static_cast<uint16_t>(port << 3));
    Put32(answer, 0);
    for (uint32_t counter : mibs[port])
        Put32(answer, counter);
    return answer;
}

void KSwitchSimulator::Write(uint32_t device, uint32_t reg, uint16_t value) {
    // This write starts the operation at once, so a list must fill the VID and data registers
    // before it.
    if (device == kGlobal1 && reg == 0x05) {
        VtuOperation(value);
        return;
    }
    if (device == kGlobal2 && reg == 0x14) {
        // The top four bits pick the command, the low byte the word: 0xC012 copies eeprom[0x12]
        // into register 0x15, 0xB012 copies the other way. A write while locked is dropped without
        // a protocol error.
        const uint8_t address = static_cast<uint8_t>(value);
        if ((value & 0xF000) == 0xC000)
            Register(kGlobal2, 0x15) = eeprom[address];
        else if ((value & 0xF000) == 0xB000 && eepromWritable)
            eeprom[address] = Register(kGlobal2, 0x15);
        else if ((value & 0xF000) != 0xB000)
            protocolErrors.push_back("unknown EEPROM command");
        return;
    }
    Register(device, reg) = value;
}

uint16_t KSwitchSimulator::Read(uint32_t device, uint32_t reg) {
    if (device == kGlobal2 && reg == 0x14)
        return eepromWritable ? 0x0400 : 0x0000;
    return Register(device, reg);
}

void KSwitchSimulator::VtuOperation(uint16_t value) {
    uint16_t& vidRegister = Register(kGlobal1, 0x06);
    const uint16_t vid = vidRegister & 0xFFF;
    switch (value & 0xF000) {
    case 0xB000:
        // Bit 12 is the valid flag: set, the entry is stored or replaced; clear, it is removed if
        // present.
        if (vidRegister & 0x1000)
            vtu[vid] = {Register(kGlobal1, 0x02), Register(kGlobal1, 0x07), Register(kGlobal1, 0x08),
                        Register(kGlobal1, 0x09)};
        else
            vtu.erase(vid);
        break;
    case 0xC000: {
        // The next valid entry above the VID; from 0xFFF the first one.
        auto next = vid == 0xFFF ? vtu.begin() : vtu.upper_bound(vid);
        // The end shows as VID 0xFFF with the valid bit clear, and the data registers keep their
        // values. With VIDs 1 and 10 stored, asking from 1 gives 0x100A and asking from 10 gives
        // 0x0FFF.
        if (next == vtu.end()) {
            vidRegister = 0x0FFF;
            break;
        }
        vidRegister = static_cast<uint16_t>(next->first | 0x1000);
        Register(kGlobal1, 0x02) = next->second.data02;
        Register(kGlobal1, 0x07) = next->second.ports0to3;
        Register(kGlobal1, 0x08) = next->second.ports4to6;
        Register(kGlobal1, 0x09) = next->second.data09;
        break;
    }
    default:
        protocolErrors.push_back("unknown VLAN table operation");
    }
}

}  // namespace platform::sw
