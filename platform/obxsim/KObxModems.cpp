#include "platform/obxsim/KObxModems.h"

#include <cctype>

namespace obxsim {

namespace {
constexpr uint8_t kControlWrite = 0x28, kUnitRead = 0xEB, kFifoWrite = 0x7B;
constexpr uint8_t kUartFifo = 0x00, kUartWaiting = 0x02, kHighBank = 0x80, kModemEnable = 0xA0;
constexpr const char* kOk = "\r\nOK\r\n";

bool IsControl(uint8_t code) {
    return (code & 0x7F) == kControlWrite;
}

bool BeginsWithAt(const std::string& line) {
    return line.size() >= 2 && std::toupper(uint8_t(line[0])) == 'A' &&
           std::toupper(uint8_t(line[1])) == 'T';
}
}  // namespace

KObxModems::KObxModems(KObxGsm& gsm, KObxControl& control, KObxModemControl* logic)
    : gsm(gsm), control(control), logic(logic) {}

void KObxModems::Attach(KObxFpgaCore& core) {
    core.Attach(KObxBus::Gsm, this);
    core.Attach(KObxBus::ControlRegisters, this);
}

void KObxModems::Fit(int unit, Board board, Model model) {
    std::lock_guard<std::mutex> hold(lock);
    KModem modem;
    modem.board = board;
    modem.model = model;
    modems[unit] = modem;
}

uint8_t KObxModems::Register(int unit, const KModem& modem, int line) {
    const int sub = modem.model == G30 ? unit ^ 1 : unit;
    const bool odd = (sub & 1) != 0;
    const bool picked = modem.model == G30 ? !odd : odd;
    const bool shared = (modem.model == G30 && line == 7) || (modem.model == Telit && line == 2);
    return uint8_t(line + (picked && !shared ? 8 : 0) + ((sub >> 1) & 3) * 16);
}

bool KObxModems::PoweredNow(int unit, const KModem& modem) {
    if (modem.board == Board::Gsm16) {
        const bool* level = lines[unit & 0x0F];
        return level[0] && !(modem.model == Leon && level[1]);
    }
    switch (modem.model) {
        case G30:
            return ControlOne(unit, modem, 7);
        case Leon:
            return ControlOne(unit, modem, 2) && control.Value(Register(unit, modem, 1)) == 0;
        case Telit:
            return control.Value(Register(unit, modem, 2)) == 0;
        default:
            return false;
    }
}

bool KObxModems::UpNow(int unit, const KModem& modem) {
    if (!modem.powered)
        return false;
    if (modem.board == Board::Gsm16) {
        const bool enabled = control.Value(uint8_t(kModemEnable | unit)) == 1;
        const bool* level = lines[unit & 0x0F];
        switch (modem.model) {
            case G24:
                return enabled && level[1];
            case Telit:
                return enabled && modem.on;
            default:
                return enabled && level[2];
        }
    }
    const bool path = control.Value(uint8_t(kHighBank | Register(unit, modem, 6))) == 1;
    switch (modem.model) {
        case G30:
            return path && ControlOne(unit, modem, 0);
        case Leon:
            return path && ControlOne(unit, modem, 0) && ControlOne(unit, modem, 4);
        default:
            return path && modem.on;
    }
}

void KObxModems::Settle() {
    for (auto& [unit, modem] : modems) {
        const bool now = PoweredNow(unit, modem);
        if (modem.powered && !now) {
            modem.on = false;
            modem.line.clear();
        }
        modem.powered = now;
    }
}

void KObxModems::SyncLink() {
    if (!logic)
        return;
    const std::vector<uint8_t> bytes = logic->Bytes();
    for (; linkSeen < bytes.size(); ++linkSeen)
        LinkByte(bytes[linkSeen]);
}

void KObxModems::LinkByte(uint8_t byte) {
    const int line = byte >> 4 & 3, nibble = byte & 0x0F;
    const bool high = (byte & 0x40) != 0;
    // Line 3 carries the logic's set-up bytes, no modem's line.
    if (line == 3)
        return;
    const bool wasHigh = lines[nibble][line];
    lines[nibble][line] = high;
    for (auto& [unit, modem] : modems)
        if (modem.board == Board::Gsm16 && modem.model == Telit && (unit & 0x0F) == nibble &&
            line == 1 && wasHigh && !high && modem.powered)
            modem.on = !modem.on;
    Settle();
}

void KObxModems::ControlWrite(uint8_t reg, uint8_t value, uint8_t before) {
    for (auto& [unit, modem] : modems)
        if (modem.board == Board::Modular && modem.model == Telit &&
            reg == Register(unit, modem, 0) && before == 1 && value == 0 && modem.powered)
            modem.on = !modem.on;
    Settle();
}

void KObxModems::Push(int unit, KModem& modem, const std::string& bytes) {
    std::lock_guard<std::mutex> hold(gsm.lock);
    std::deque<uint8_t>& fifo = gsm.units[unit].uartReceived;
    for (char c : bytes) {
        if (fifo.size() < FifoBytes)
            fifo.push_back(uint8_t(c));
        else
            ++modem.overflow;
    }
}

void KObxModems::UartWrite(int unit, const uint8_t* bytes, size_t n) {
    const auto found = modems.find(unit);
    if (found == modems.end() || !UpNow(unit, found->second))
        return;
    KModem& modem = found->second;
    for (size_t i = 0; i < n; ++i) {
        const char c = char(bytes[i]);
        Push(unit, modem, std::string(1, c));
        if (c == '\r') {
            if (BeginsWithAt(modem.line))
                Push(unit, modem, kOk);
            modem.line.clear();
        } else if (c != '\n') {
            modem.line += c;
        }
    }
}

uint8_t KObxModems::Answer(const std::vector<uint8_t>& command, size_t at) {
    {
        std::lock_guard<std::mutex> hold(lock);
        SyncLink();
        if (command[0] == kUnitRead && command[1] == kUartWaiting && at == 3) {
            const auto found = modems.find(command[2]);
            if (found != modems.end())
                ++found->second.polls;
        }
    }
    return IsControl(command[0]) ? control.Answer(command, at) : gsm.Answer(command, at);
}

void KObxModems::Complete(const std::vector<uint8_t>& command) {
    if (!IsControl(command[0])) {
        gsm.Complete(command);
        std::lock_guard<std::mutex> hold(lock);
        SyncLink();
        if (command[0] == kFifoWrite && command[1] == kUartFifo && command.size() > 4)
            UartWrite(command[2], command.data() + 4, command.size() - 4);
        return;
    }
    const uint8_t before = command[0] == kControlWrite ? control.Value(command[1]) : 0;
    control.Complete(command);
    std::lock_guard<std::mutex> hold(lock);
    SyncLink();
    if (command[0] == kControlWrite)
        ControlWrite(command[1], command[2], before);
}

bool KObxModems::Powered(int unit) {
    std::lock_guard<std::mutex> hold(lock);
    SyncLink();
    const auto found = modems.find(unit);
    return found != modems.end() && found->second.powered;
}

bool KObxModems::Up(int unit) {
    std::lock_guard<std::mutex> hold(lock);
    SyncLink();
    const auto found = modems.find(unit);
    return found != modems.end() && UpNow(unit, found->second);
}

bool KObxModems::Print(int unit, const std::string& bytes) {
    std::lock_guard<std::mutex> hold(lock);
    SyncLink();
    const auto found = modems.find(unit);
    if (found == modems.end() || !UpNow(unit, found->second))
        return false;
    Push(unit, found->second, bytes);
    return true;
}

void KObxModems::SetStatus(int unit, uint8_t status) {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = modems.find(unit);
    if (found == modems.end())
        return;
    // The 16-modem board reads the modem's register as it is; a module's
    // status line reads inverted.
    std::lock_guard<std::mutex> registers(control.lock);
    if (found->second.board == Board::Gsm16)
        control.values[uint8_t(unit)] = status;
    else
        control.values[Register(unit, found->second, 5)] = status ^ 1;
}

size_t KObxModems::Polls(int unit) {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = modems.find(unit);
    return found == modems.end() ? 0 : found->second.polls;
}

size_t KObxModems::Overflow(int unit) {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = modems.find(unit);
    return found == modems.end() ? 0 : found->second.overflow;
}

size_t KObxModems::Fill(int unit) {
    std::lock_guard<std::mutex> hold(gsm.lock);
    return gsm.units[unit].uartReceived.size();
}

}  // namespace obxsim
