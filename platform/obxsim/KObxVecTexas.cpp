/*
 * Simulates the DSPs' boot loader as a state machine fed one 16-bit word at a time, along with the
 * ways to reach it. Begin gives out the next queued answer and End hands a word to Take, which
 * pairs halves for TakeLong; commands then gather words in Parameter and act in Finish. Mailbox
 * and SPI pins both end in that Begin and End pair, while ReadData serves register reads, giving 0
 * until the image runs. The private methods rely on the mutex being held already, so they must not
 * call a public method that takes it.
 */
#include "platform/obxsim/KObxVecTexas.h"

#include <cstdio>

#include "platform/obxsim/KObxVecImages.h"
#include "platform/soc/KSoc.h"

namespace obxsim {

namespace {
constexpr uint16_t kStartWord = 0x5853, kStartAnswer = 0x5253;
constexpr uint32_t kOpcodeBase = 0x58535900, kAnswerBase = 0x52530000;
// A DSP owns eight data timeslots from dataBase + 120: with a dataBase of 1024 these are 1144 to
// 1151.
constexpr uint16_t kGroups = 8, kDataOffset = 120;
// The GPIO SPI link's pins and the DSP's reset.
constexpr unsigned kSelect = 0, kClock = 3, kDataOut = 2, kDataIn = 4, kReset = 26;

std::string Hex32(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}
}  // namespace

uint16_t KObxVecTexas::Begin() {
    std::lock_guard<std::mutex> hold(lock);
    reading = false;
    if (fault == Fault::Absent)
        return 0xFFFF;
    // An empty queue leaves reading false, so End takes the host's word in that exchange. A host
    // must therefore collect the queued answers before it sends more, or its words are dropped.
    if (fault == Fault::Silent || out.empty())
        return 0;
    reading = true;
    const uint16_t word = out.front();
    out.pop_front();
    return word;
}

void KObxVecTexas::End(uint16_t in) {
    std::lock_guard<std::mutex> hold(lock);
    // The host's read clocks a filler word in: it is no data.
    if (reading || fault == Fault::Absent || fault == Fault::Silent)
        return;
    Take(in);
}

uint16_t KObxVecTexas::Exchange(uint16_t in) {
    // No lock is held here: Begin and End each take the mutex, which is not recursive.
    const uint16_t word = Begin();
    End(in);
    return word;
}

// The fault setting and the lists of commands and errors outlive a reset. As the jump and close
// needs an empty error list, an error from an earlier boot also keeps a later one from running.
void KObxVecTexas::Reset() {
    std::lock_guard<std::mutex> hold(lock);
    state = State::Start;
    out.clear();
    high = false;
    parameters.clear();
    crcOn = false;
    crc = 0;
    sections.clear();
    running = false;
    entry = 0;
}

void KObxVecTexas::SetFault(Fault value) {
    std::lock_guard<std::mutex> hold(lock);
    fault = value;
}

bool KObxVecTexas::Running() {
    std::lock_guard<std::mutex> hold(lock);
    return running;
}

uint32_t KObxVecTexas::Entry() {
    std::lock_guard<std::mutex> hold(lock);
    return entry;
}

std::vector<std::string> KObxVecTexas::Errors() {
    std::lock_guard<std::mutex> hold(lock);
    return errors;
}

std::vector<uint32_t> KObxVecTexas::Commands() {
    std::lock_guard<std::mutex> hold(lock);
    return commands;
}

void KObxVecTexas::Error(const std::string& text) {
    errors.push_back(text);
}

void KObxVecTexas::Answer(uint32_t value) {
    out.push_back(uint16_t(value));
    out.push_back(uint16_t(value >> 16));
}

void KObxVecTexas::Take(uint16_t word) {
    if (running)
        return;
    // The start word, or its repetition after a wrong answer.
    if (state == State::Start || (state == State::Ping && !high && word == kStartWord)) {
        if (word != kStartWord)
            return;
        // A wrong DSP answers 0x5353 and stays in Start, so a repeated start word gets the same
        // wrong answer.
        out.push_back(fault == Fault::Wrong ? uint16_t(kStartAnswer ^ 0x0100) : kStartAnswer);
        state = fault == Fault::Wrong ? State::Start : State::Ping;
        return;
    }
    // The low half comes first: the ping arrives as 0x590B, then 0x5853. That second word equals
    // the start word, and the test of high above keeps it from being taken for one.
    if (!high) {
        low = word;
        high = true;
        return;
    }
    high = false;
    TakeLong(uint32_t(low) | uint32_t(word) << 16);
}

void KObxVecTexas::TakeLong(uint32_t value) {
    switch (state) {
        case State::Start:
            return;
        case State::Ping:
            if (value == ais::kPing) {
                Answer((ais::kPing & 0xFFFF) | kAnswerBase);
                state = State::Count;
            } else {
                Error("ping expected, got " + Hex32(value));
            }
            return;
        case State::Count:
            // A count of 0 skips the sequence and goes straight to commands; a count of 2 expects
            // 1 and then 2.
            count = value;
            next = 1;
            Answer(value);
            state = count ? State::Sequence : State::Command;
            return;
        case State::Sequence:
            // The echo goes out even for a wrong number, and next still advances, so the dialogue
            // carries on and the recorded error takes effect at the jump and close.
            Answer(value);
            if (value != next)
                Error("sequence " + std::to_string(next) + " expected, got " + Hex32(value));
            if (++next > count)
                state = State::Command;
            return;
        case State::Command:
            break;
        case State::Parameters:
            Parameter(value);
            return;
    }
    // Unknown opcodes are recorded as well. The parameters are cleared here rather than in Finish,
    // which still reads them.
    commands.push_back(value);
    command = value;
    parameters.clear();
    switch (value) {
        case ais::kSectionLoad:
        case ais::kRequestCrc:
            needed = 2;
            break;
        case ais::kSectionFill:
        case ais::kSet:
            needed = 4;
            break;
        case ais::kJump:
        case ais::kJumpClose:
            needed = 1;
            break;
        case ais::kEnableCrc:
        case ais::kDisableCrc:
        case ais::kStartOver:
        case ais::kSequentialRead:
            needed = 0;
            break;
        default:
            // No answer: the host tries again, then gives up.
            Error("unknown command " + Hex32(value));
            return;
    }
    // The low half of the opcode is kept: 0x58535901 gives 0x52535901. This goes out before the
    // parameters, which get no answer of their own.
    Answer((value & 0xFFFF) | kAnswerBase);
    if (needed == 0)
        Finish();
    else
        state = State::Parameters;
}

void KObxVecTexas::Parameter(uint32_t value) {
    parameters.push_back(value);
    // A load's full length is known once its second parameter is in: 514 bytes raise needed from 2
    // to 131. A size of 0 leaves it at 2, and the load finishes at once.
    if (command == ais::kSectionLoad && parameters.size() == 2)
        needed = 2 + (size_t(parameters[1]) + 3) / 4;
    if (parameters.size() >= needed)
        Finish();
}

void KObxVecTexas::Finish() {
    state = State::Command;
    const std::vector<uint32_t>& p = parameters;
    // Set and sequential read have no case here: they are answered and recorded, with no further
    // effect.
    switch (command) {
        case ais::kSectionLoad: {
            std::vector<uint8_t> bytes;
            for (size_t i = 2; i < p.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    bytes.push_back(uint8_t(p[i] >> (8 * k)));
            // Cuts the padding of the last word, 516 bytes back to 514, because the CRC runs over
            // the section's own bytes.
            bytes.resize(p[1]);
            sections[p[0]] = p[1];
            if (crcOn)
                crc = ais::SectionCrc(crc, p[0], bytes);
            return;
        }
        case ais::kSectionFill:
            // A filled range counts as loaded for the jump check, though it leaves the CRC alone.
            sections[p[0]] = p[1];
            return;
        case ais::kRequestCrc:
            // With the CRC off a request is not compared. Clearing the sum afterwards makes the
            // next request cover just the sections that follow.
            if (crcOn && p[0] != crc)
                Error("CRC " + Hex32(p[0]) + " requested, the sections give " + Hex32(crc));
            crc = 0;
            return;
        case ais::kEnableCrc:
            crcOn = true;
            crc = 0;
            return;
        case ais::kDisableCrc:
            crcOn = false;
            return;
        case ais::kStartOver:
            sections.clear();
            crc = 0;
            return;
        case ais::kJump:
            return;
        case ais::kJumpClose: {
            entry = p[0];
            bool inside = false;
            // The subtraction cannot wrap once entry >= address holds, whereas address + size
            // could pass 32 bits. A section of 1024 bytes at 0x11800000 takes in 0x118003FF but
            // not 0x11800400.
            for (const auto& [address, size] : sections)
                inside = inside || (entry >= address && entry - address < size);
            if (!inside)
                Error("jump and close to " + Hex32(entry) + ", outside the loaded sections");
            // An error recorded at an earlier step, such as a bad CRC, bars the start as well.
            // Once running, the DSP ignores further words until Reset.
            running = inside && errors.empty();
            return;
        }
    }
}

bool KObxVecTexas::ReadData(uint16_t address, const std::vector<KObxFpgaCore::KSwitchEntry>& switches,
                            const std::vector<uint16_t>& registers, uint16_t& value) {
    if (address < dataBase + kDataOffset || address >= dataBase + kDataOffset + kGroups)
        return false;
    std::lock_guard<std::mutex> hold(lock);
    // The place within the data group picks the control timeslot: with bases 3344 and 1024,
    // address 1146 is place 2 and belongs to control timeslot 3346.
    const uint16_t control = uint16_t(controlBase + address - dataBase - kDataOffset);
    // This local entry hides the member of the same name, the jump address.
    const KObxFpgaCore::KSwitchEntry& entry = switches.at(address);
    // Nothing comes back from a DSP that does not run, or whose control
    // timeslot does not reach it.
    value = running && entry.written && entry.source == control ? registers.at(control) : 0;
    return true;
}

void KObxVecTexasSlots::Attach(KObxFpgaCore& core) {
    core.Attach(KObxBus::Mailbox, this);
    // The readers hold references to the slots, so this object must stay alive and in place as
    // long as the core can call them.
    for (KObxVecTexas& slot : slots)
        core.AddRegisterReader([&slot](uint16_t address, const auto& switches, const auto& registers,
                                       uint16_t& value) {
            return slot.ReadData(address, switches, registers, value);
        });
}

uint8_t KObxVecTexasSlots::Answer(const std::vector<uint8_t>& command, size_t at) {
    std::lock_guard<std::mutex> hold(lock);
    const uint8_t slot = command.size() > 1 ? uint8_t(command[1] & 0x7F) : 0;
    if (command[0] == 0x2A && at == 2 && !(command[1] & 0x80)) {
        if (slot >= 2) {
            faults.push_back("mailbox word for slot " + std::to_string(slot) + ", which has no DSP");
            return 0xFF;
        }
        // The low byte completes the word, so the exchange runs while that byte is being answered:
        // the high byte of the DSP's word returns now and the low byte waits for the 8A command.
        // Both slots share answered, so it must be fetched before the next exchange.
        answered = slots[slot].Exchange(uint16_t(highBytes[slot] << 8 | command[2]));
        return uint8_t(answered >> 8);
    }
    if (command[0] == 0x8A && at == 1)
        return uint8_t(answered);
    return command[0] == 0x8A && at == 4 ? 0x00 : 0xFF;
}

void KObxVecTexasSlots::Complete(const std::vector<uint8_t>& command) {
    std::lock_guard<std::mutex> hold(lock);
    const uint8_t slot = uint8_t(command[1] & 0x7F);
    // The high byte is kept until the slot's low byte arrives: 0x58 here and 0x53 later make
    // 0x5853.
    if (command[0] == 0x2A && (command[1] & 0x80) && slot < 2)
        highBytes[slot] = command[2];
}

void KObxVecTexasCpu::Wire(soc::KSoc& socChip, KObxFpgaCore& core) {
    chip = &socChip;
    core.AddRegisterReader([this](uint16_t address, const auto& switches, const auto& registers,
                                  uint16_t& value) {
        return dsp.ReadData(address, switches, registers, value);
    });
    // The pins' callbacks run under the chip's lock, one exchange at a time.
    chip->Pin(kSelect).onDrive = [this](int level) {
        if (level == 0) {
            shiftOut = dsp.Begin();
            shiftIn = 0;
            bits = 0;
            selected = true;
        } else if (selected) {
            // A select released before 16 clocks hands no word over, although Begin has already
            // taken its answer off the queue.
            if (bits == 16)
                dsp.End(shiftIn);
            selected = false;
        }
    };
    chip->Pin(kClock).onDrive = [this](int level) {
        // Bits are sampled high first on the rising edge. Clocks past the sixteenth are ignored,
        // so they cannot push the word out of shiftIn.
        if (selected && level == 1 && bits < 16) {
            shiftIn = uint16_t(shiftIn << 1 | (chip->Pin(kDataOut).level ? 1 : 0));
            ++bits;
        }
    };
    // The data-in line is shared with the modem control logic's: the DSP
    // drives it only while selected.
    std::function<int()> other = chip->Pin(kDataIn).responder;
    // The previous responder is copied at wiring time, so it has to be installed before Wire.
    // While selected, bit 15 shows after the first rising edge and bit 0 after the sixteenth;
    // before the first the line reads 1.
    chip->Pin(kDataIn).responder = [this, other] {
        if (!selected)
            return other ? other() : 1;
        return bits >= 1 && bits <= 16 ? (shiftOut >> (16 - bits)) & 1 : 1;
    };
    chip->Pin(kReset).onDrive = [this](int level) {
        // The reset takes place as the pin goes low; raising it changes nothing.
        if (level == 0)
            dsp.Reset();
    };
}

}  // namespace obxsim
