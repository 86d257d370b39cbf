#include "board/Core/DebugConsole.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KContextMutex.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Core/Dsp/DspChannelOps.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KBoardComponents.h"
#include "board/Core/ModemManager.h"
#include "board/Core/MtFramerManager.h"
#include "board/Core/R2Manager.h"
#include "board/Core/SystemInfo.h"
#include "board/Core/VoicePathManager.h"

// ---------------------------------------------------------------------------
// The real engines.

namespace {

// The FPGA command buffer's size: the most one raw command may carry.
constexpr uint32_t FpgaRawCapacity = 2048;

ConsoleEngines& RealEngines() {
    static ConsoleEngines engines;
    return engines;
}

ConsoleEngines* installed = nullptr;

}  // namespace

ConsoleEngines& ConsoleEngines::Current() {
    return installed ? *installed : RealEngines();
}

void ConsoleEngines::Install(ConsoleEngines* engines) {
    installed = engines;
}

uint32_t ConsoleEngines::LinkCount() {
    return SystemInfo::Ref().LinkCount;
}

uint32_t ConsoleEngines::ModemCount() {
    return SystemInfo::Ref().ModemCount;
}

void ConsoleEngines::Trace(const std::string& text) {
    DeviceLog(Commands::trace, text);
}

void ConsoleEngines::Reboot() {
    RebootCountdown(5000, "");
}

uint8_t ConsoleEngines::ReadRegister(uint32_t link, uint32_t reg) {
    return MtFramerManager::ReadRegister(link, reg);
}

void ConsoleEngines::WriteRegister(uint32_t link, uint32_t reg, uint8_t value) {
    MtFramerManager::WriteRegister(link, reg, value);
}

void ConsoleEngines::StartLink(uint32_t link) {
    MtFramerManager::StartLink(link);
}

void ConsoleEngines::StopLink(uint32_t link) {
    // The host's link stop: the framer, then the board R2 engine's reset.
    KBoardComponents::Current().StopLink(link);
}

void ConsoleEngines::ConfigureLink(uint32_t link, const KRiviz::KLinkConfig& config) {
    // As the host's link configuration: the board R2 engine first.
    ConfigureLinkAndR2(link, config);
}

void ConsoleEngines::ClearLinkErrors(uint32_t link) {
    MtFramerManager::LinkClearErrors(link);
}

void ConsoleEngines::SetLineImpedance(uint32_t link, uint32_t index) {
    FpgaTrunkV2CommandSet::Ref().SetImpedance(int(link), int(index));
}

void ConsoleEngines::SendHdlc(uint32_t link, const uint8_t* frame, uint32_t length) {
    MtFramerManager::SendHdlc(link, 0, frame, length);
}

void ConsoleEngines::CASSetLineState(uint32_t link, uint32_t channel, uint32_t bits) {
    MtFramerManager::CASSetLineState(link, channel, bits);
}

void ConsoleEngines::ModemControl(uint32_t modem, uint32_t operation) {
    ModemManager::Control(modem, operation);
}

void ConsoleEngines::ModemSendAT(uint32_t modem, const std::string& text) {
    rozozi::KBufferHolder holder;
    holder.Assign(text.data(), uint32_t(text.size()));
    ::ModemSendAT(modem, holder);
}

bool ConsoleEngines::SendFpga(const std::vector<uint8_t>& bytes) {
    uint8_t storage[FpgaRawCapacity];
    FpgaCommandBuffer batch(storage, sizeof storage);
    if (!batch.Append(bytes.data(), uint32_t(bytes.size())))
        return false;
    batch.Send();
    return true;
}

void ConsoleEngines::GenerateTone(uint16_t channel, uint16_t frequency, uint16_t level) {
    DspCommandSet::Ref().GenerateFrequency(channel, frequency, level);
}

void ConsoleEngines::SendDtmf(uint16_t channel, char digit) {
    DspSendDtmfDigit(channel, digit, 100);
}

void ConsoleEngines::Detection(Detector detector, uint16_t channel, bool enable) {
    DspCommandSet& dsp = DspCommandSet::Ref();
    switch (detector) {
    case Detector::MfcHi:
        enable ? dsp.EnableMfcHiDetection(channel) : dsp.DisableMfcHiDetection(channel);
        break;
    case Detector::MfcLo:
        enable ? dsp.EnableMfcLoDetection(channel) : dsp.DisableMfcLoDetection(channel);
        break;
    case Detector::Dtmf:
        enable ? dsp.EnableDtmfDetection(channel) : dsp.DisableDtmfDetection(channel);
        break;
    }
}

bool ConsoleEngines::QueueDspWords(const std::vector<uint16_t>& words) {
    rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
    DspCore::BufferState& buffer = DspCore::Buffer;
    // The area is emptied only by the DSP transfer; the word after the
    // pending ones stays free for the terminating zero.
    const uint32_t pending = uint32_t(buffer.end - buffer.begin);
    if (pending + words.size() + 1 > buffer.capacity)
        return false;
    buffer.end = std::copy(words.begin(), words.end(), buffer.end);
    return true;
}

void ConsoleEngines::FXSRingControl(uint32_t line, uint32_t on) {
    VoicePathManager::FXSRingControl(line, on);
}

void ConsoleEngines::FXOHookControl(uint32_t line, uint32_t hook) {
    VoicePathManager::FXOHookControl(line, hook);
}

void ConsoleEngines::ReinitializeEchoCancellers() {
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    const uint32_t board = SystemInfo::Ref().BaseBoard;
    for (uint32_t link = 0; link < 4; ++link) {
        rozozi::KContextMutex hold(manager.mutex);
        if (board != 1 && board != 3)
            continue;
        if (EchoCancellerInterface* canceller = manager.GetE1Canceller()) {
            canceller->InitializeDevice(link);
            canceller->IsDeviceActive(link);
        }
    }
}

// ---------------------------------------------------------------------------
// The command language.

const KLogChannel Commands::trace{&Monitor::MonitorLogger, klTrace};

namespace {

// Unsigned with automatic base; a non-number reads as 0.
uint32_t Number(const std::string& text) {
    return uint32_t(std::strtoul(text.c_str(), nullptr, 0));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// Every `digits` hexadecimal characters give one value; a last short group
// is ignored.
std::vector<uint32_t> HexGroups(const std::string& text, size_t digits) {
    std::vector<uint32_t> values;
    for (size_t at = 0; at + digits <= text.size(); at += digits) {
        uint32_t value = 0;
        for (size_t i = 0; i < digits; ++i)
            value = value << 4 | uint32_t(HexValue(text[at + i]));
        values.push_back(value);
    }
    return values;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The console and the host's DIRECT_COMMAND texts draw from one generator
// in two threads.
uint32_t Random() {
    static std::mutex mutex;
    static std::mt19937 generator(std::random_device{}());
    std::lock_guard<std::mutex> hold(mutex);
    return uint32_t(generator());
}

const char* const HelpLines[] = {
    ",--- input keys -- - -  -   -    -",
    "| ? = help",
    "| trunk {read,write} = raw access for framer",
    "| trunk config {cas,ccs} = send link config",
    "| trunk {start,stop} = send start/stop link",
    "| trunk imp {0,1,2,3} = Set framer impedance, 0=HIGH, 1=75_OHMS, 2=100_OHMS, 3=120_OHMS",
    "| trunkid 'n' = select trunk",
    "| trunk clear = clear link counters",
    "| modem {poweron, poweroff} = enable/disable modem",
    "| modemid 'n' = select modem",
    "| ^a = AT string to modem",
    "| test hdlc (S) = send random hdlc packet",
    "|   '- cas (L) = random 15 cas timeslot state",
    "| q = quit",
    "`----------------- - -  -   -    -",
};

ConsoleEngines& Engines() {
    return ConsoleEngines::Current();
}

}  // namespace

Commands& Commands::instance() {
    static Commands commands;
    return commands;
}

Commands::Commands() {
    Register({"help"}, &Commands::help);
    Register({"reboot"}, &Commands::reboot);
    Register({"modemid"}, &Commands::modemId);
    Register({"trunkid"}, &Commands::trunkId);
    Register({"test", "hdlc"}, &Commands::testHDLC);
    Register({"test", "cas"}, &Commands::testCAS);
    Register({"test", "fxs"}, &Commands::testFXS);
    Register({"test", "fxo"}, &Commands::testFXO);
    Register({"fpga", "raw"}, &Commands::fpgaRaw);
    Register({"trunk", "read"}, &Commands::trunkRead);
    Register({"trunk", "write"}, &Commands::trunkWrite);
    Register({"trunk", "start"}, &Commands::trunkStart);
    Register({"trunk", "stop"}, &Commands::trunkStop);
    Register({"trunk", "config"}, &Commands::trunkConfig);
    Register({"trunk", "clear"}, &Commands::trunkClear);
    Register({"trunk", "imp"}, &Commands::trunkImpedance);
    Register({"modem", "enable"}, &Commands::modemEnable);
    Register({"modem", "disable"}, &Commands::modemDisable);
    Register({"modem", "poweron"}, &Commands::modemPowerOn);
    Register({"modem", "poweroff"}, &Commands::modemPowerOff);
    Register({"modem", "at"}, &Commands::modemAT);
    Register({"dsp", "generate", "tone"}, &Commands::dspGenTone);
    Register({"dsp", "generate", "dtmf"}, &Commands::dspGenDtmf);
    Register({"dsp", "mfc", "hi", "enable"}, &Commands::dspMfcHiEnable);
    Register({"dsp", "mfc", "hi", "disable"}, &Commands::dspMfcHiDisable);
    Register({"dsp", "mfc", "lo", "enable"}, &Commands::dspMfcLoEnable);
    Register({"dsp", "mfc", "lo", "disable"}, &Commands::dspMfcLoDisable);
    Register({"dsp", "dtmf", "enable"}, &Commands::dspDtmfEnable);
    Register({"dsp", "dtmf", "disable"}, &Commands::dspDtmfDisable);
    Register({"dsp", "raw"}, &Commands::dspRaw);
    Register({"fxo", "hook", "on"}, &Commands::fxoHookOn);
    Register({"fxo", "hook", "off"}, &Commands::fxoHookOff);
    Register({"fxs", "ring", "on"}, &Commands::fxsRingOn);
    Register({"fxs", "ring", "off"}, &Commands::fxsRingOff);
    Register({"vec", "init"}, &Commands::vecInit);
}

void Commands::Register(const std::vector<const char*>& words, Handler handler) {
    CommandNode* node = &root;
    for (const char* word : words) {
        std::unique_ptr<CommandNode>& child = node->children[word];
        if (!child)
            child = std::make_unique<CommandNode>();
        node = child.get();
    }
    node->handler = handler;
}

bool Commands::HandleKey(const std::string& line) {
    if (line.empty())
        return false;
    switch (line[0]) {
    case ';':
        return true;
    case '?':
        help({});
        return true;
    case 'A':
        modemAT({rozozi::kstring(line)});
        return true;
    case 'H':
        testFXO({});
        return true;
    case 'L':
        testCAS({});
        return true;
    case 'Q':
    case 'q':
        running = false;
        return true;
    case 'R':
        testFXS({});
        return true;
    case 'S':
        testHDLC({});
        return true;
    default:
        return false;
    }
}

bool Commands::Dispatch(const std::string& line) {
    Args words;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        std::string word = line.substr(start, end - start);
        const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
        word.erase(word.begin(), std::find_if_not(word.begin(), word.end(), blank));
        word.erase(std::find_if_not(word.rbegin(), word.rend(), blank).base(), word.end());
        if (!word.empty())
            words.emplace_back(word);
        start = end + 1;
    }

    const CommandNode* node = &root;
    Handler handler = nullptr;
    size_t counted = 0;
    while (counted < words.size()) {
        const auto child = node->children.find(words[counted]);
        if (child == node->children.end())
            break;
        node = child->second.get();
        handler = node->handler;
        ++counted;
    }
    if (!handler) {
        std::cerr << "Command '" << line << "' not found, ignoring..." << std::endl;
        return false;
    }
    words.erase(words.begin(), words.begin() + long(counted));
    (this->*handler)(words);
    return true;
}

bool Commands::KnownLink(uint32_t link) {
    const uint32_t links = Engines().LinkCount();
    if (link < links)
        return true;
    std::cerr << "Invalid trunk " << link << ", the board has " << links << "!" << std::endl;
    return false;
}

bool Commands::KnownModem(uint32_t modem) {
    const uint32_t modems = Engines().ModemCount();
    if (modem < modems)
        return true;
    std::cerr << "Invalid modem " << modem << ", the board has " << modems << "!" << std::endl;
    return false;
}

void Commands::help(const Args&) {
    for (const char* line : HelpLines)
        std::cout << line << std::endl;
}

void Commands::reboot(const Args&) {
    Engines().Reboot();
}

void Commands::modemId(const Args& args) {
    if (args.empty()) {
        std::cerr << "Invalid argument count!" << std::endl;
        return;
    }
    if (KnownModem(Number(args[0])))
        selectedModem = Number(args[0]);
}

void Commands::trunkId(const Args& args) {
    if (args.empty()) {
        std::cerr << "Invalid argument count!" << std::endl;
        return;
    }
    if (KnownLink(Number(args[0])))
        selectedTrunk = Number(args[0]);
}

void Commands::testHDLC(const Args&) {
    if (!KnownLink(selectedTrunk))
        return;
    const uint32_t length = Random() % 199 + 2;
    std::vector<uint8_t> frame(length);
    for (uint8_t& byte : frame)
        byte = uint8_t(Random() % 255);
    char head[96];
    std::snprintf(head, sizeof head, "Hdlc Request( %d ) { 0x%p, %d }", int(selectedTrunk),
                  static_cast<void*>(frame.data()), int(length));
    std::string text = std::string(head) + "\t[ ";
    for (uint8_t byte : frame) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    std::cout << text << " ]" << std::endl;
    Engines().SendHdlc(selectedTrunk, frame.data(), length);
}

void Commands::testCAS(const Args&) {
    if (!KnownLink(selectedTrunk))
        return;
    uint32_t states[15];
    std::string digits;
    for (uint32_t& state : states) {
        state = Random() % 16;
        digits += "0123456789ABCDEF"[state];
    }
    const std::string dots(15, '.');
    std::cout << "CAS Set Line( " << selectedTrunk << ", " << (casOffset == 15 ? dots : "")
              << digits << (casOffset == 0 ? dots : "") << " )" << std::endl;
    for (uint32_t i = 0; i < 15; ++i)
        Engines().CASSetLineState(selectedTrunk, casOffset + i, states[i]);
    casOffset = casOffset == 0 ? 15 : 0;
}

void Commands::testFXS(const Args&) {
    fxsRing = !fxsRing;
    for (uint32_t line = 0; line < 4; ++line)
        Engines().FXSRingControl(line, fxsRing ? 1 : 0);
}

void Commands::testFXO(const Args&) {
    fxoHook = !fxoHook;
    for (uint32_t line = 0; line < 4; ++line)
        Engines().FXOHookControl(line, fxoHook ? 1 : 0);
}

void Commands::fpgaRaw(const Args& args) {
    if (args.empty()) {
        std::cerr << "Invalid argument count!" << std::endl;
        return;
    }
    std::vector<uint8_t> bytes;
    for (uint32_t value : HexGroups(args[0], 2))
        bytes.push_back(uint8_t(value));
    if (!Engines().SendFpga(bytes))
        std::cerr << "FPGA command of " << bytes.size() << " bytes too long, the buffer holds "
                  << FpgaRawCapacity << "!" << std::endl;
}

void Commands::trunkRead(const Args& args) {
    if (args.size() < 2) {
        std::cerr << "Invalid argument count!" << std::endl;
        return;
    }
    const uint32_t link = Number(args[0]);
    const uint32_t reg = Number(args[1]);
    if (!KnownLink(link))
        return;
    const uint32_t value = Engines().ReadRegister(link, reg);
    std::cout << "> read framer" << link << " register" << Hex(reg) << " value = 0x" << Hex(value)
              << std::endl;
    Engines().Trace("> read framer:" + std::to_string(link) + " register: 0x" + Hex(reg) +
                    " value = 0x" + Hex(value));
}

void Commands::trunkWrite(const Args& args) {
    if (args.size() < 3) {
        std::cerr << "Invalid argument count!" << std::endl;
        return;
    }
    const uint32_t link = Number(args[0]);
    const uint32_t reg = Number(args[1]);
    const uint8_t value = uint8_t(Number(args[2]));
    if (!KnownLink(link))
        return;
    Engines().WriteRegister(link, reg, value);
    std::cout << "> write framer:" << link << " register:" << Hex(reg) << "value = 0x" << Hex(value)
              << std::endl;
    Engines().Trace("> write framer:" + std::to_string(link) + " register:" + Hex(reg) +
                    " value = 0x" + Hex(value));
}

void Commands::trunkStart(const Args&) {
    if (KnownLink(selectedTrunk))
        Engines().StartLink(selectedTrunk);
}

void Commands::trunkStop(const Args&) {
    if (KnownLink(selectedTrunk))
        Engines().StopLink(selectedTrunk);
}

void Commands::trunkConfig(const Args& args) {
    if (args.empty() || !KnownLink(selectedTrunk))
        return;
    KRiviz::KLinkConfig config;
    config.lineType = 0;
    config.clockFromLine = 0;
    config.crc4 = 0;
    config.startTime = 0;
    config.releaseTime = 0;
    config.alarmTime = 0;
    config.errorCounterCheckInterval = 2000;
    config.cas = 1;
    config.casLineValidateTime = 0;
    config.constant = 1;
    config.commonChannel = 0;
    config.reserved1 = 0;
    config.reserved2 = 0;
    config.signaling = 0;
    if (args[0] == "ccs") {
        config.cas = 0;
        config.commonChannel = 1;
    } else if (args[0] != "cas") {
        std::cout << "Invalid param, must be 'cas' or 'ccs'!" << std::endl;
    }
    Engines().ConfigureLink(selectedTrunk, config);
}

void Commands::trunkClear(const Args&) {
    if (KnownLink(selectedTrunk))
        Engines().ClearLinkErrors(selectedTrunk);
}

void Commands::trunkImpedance(const Args& args) {
    static const char* const names[] = {"HI", "75", "100", "120"};
    if (args.size() < 2) {
        std::cerr << "Invalid argument count!" << std::endl;
        return;
    }
    const uint32_t link = Number(args[0]);
    const uint32_t index = Number(args[1]);
    if (index > 3) {
        std::cerr << "Invalid argument!" << std::endl;
        return;
    }
    if (!KnownLink(link))
        return;
    Engines().Trace(std::string("Impedance set: ") + names[index]);
    Engines().SetLineImpedance(link, index);
}

void Commands::ModemOperation(uint32_t operation) {
    if (KnownModem(selectedModem))
        Engines().ModemControl(selectedModem, operation);
}

void Commands::modemEnable(const Args&) {
    ModemOperation(3);
}

void Commands::modemDisable(const Args&) {
    ModemOperation(2);
}

void Commands::modemPowerOn(const Args&) {
    ModemOperation(1);
}

void Commands::modemPowerOff(const Args&) {
    ModemOperation(0);
}

void Commands::modemAT(const Args& args) {
    if (args.empty()) {
        std::cout << "missing AT command!" << std::endl;
        return;
    }
    if (!KnownModem(selectedModem))
        return;
    std::cout << "Sending modem command: " << args[0] << std::endl;
    Engines().ModemSendAT(selectedModem, args[0] + "\r\n");
}

void Commands::dspGenTone(const Args& args) {
    if (args.size() < 3) {
        std::cerr << "tonegen invalid params" << std::endl;
        return;
    }
    Engines().GenerateTone(uint16_t(Number(args[0])), uint16_t(Number(args[1])),
                           uint16_t(Number(args[2])));
}

void Commands::dspGenDtmf(const Args& args) {
    if (args.size() < 2) {
        std::cerr << "dtmfgen invalid params" << std::endl;
        return;
    }
    Engines().SendDtmf(uint16_t(Number(args[0])), args[1][0]);
}

void Commands::Detection(const Args& args, ConsoleEngines::Detector detector, bool enable) {
    if (args.empty()) {
        std::cout << "invalid params" << std::endl;
        return;
    }
    Engines().Detection(detector, uint16_t(Number(args[0])), enable);
}

void Commands::dspMfcHiEnable(const Args& args) {
    Detection(args, ConsoleEngines::Detector::MfcHi, true);
}

void Commands::dspMfcHiDisable(const Args& args) {
    Detection(args, ConsoleEngines::Detector::MfcHi, false);
}

void Commands::dspMfcLoEnable(const Args& args) {
    Detection(args, ConsoleEngines::Detector::MfcLo, true);
}

void Commands::dspMfcLoDisable(const Args& args) {
    Detection(args, ConsoleEngines::Detector::MfcLo, false);
}

void Commands::dspDtmfEnable(const Args& args) {
    Detection(args, ConsoleEngines::Detector::Dtmf, true);
}

void Commands::dspDtmfDisable(const Args& args) {
    Detection(args, ConsoleEngines::Detector::Dtmf, false);
}

void Commands::dspRaw(const Args& args) {
    if (args.empty()) {
        std::cout << "invalid params" << std::endl;
        return;
    }
    std::vector<uint16_t> words;
    for (uint32_t value : HexGroups(args[0], 4))
        words.push_back(uint16_t(value));
    if (!Engines().QueueDspWords(words))
        std::cerr << "DSP command of " << words.size()
                  << " words does not fit the command buffer!" << std::endl;
}

void Commands::LineOperation(const Args& args, bool fxs, uint32_t value) {
    if (args.empty()) {
        std::cout << "invalid params" << std::endl;
        return;
    }
    if (fxs)
        Engines().FXSRingControl(Number(args[0]), value);
    else
        Engines().FXOHookControl(Number(args[0]), value);
}

void Commands::fxoHookOn(const Args& args) {
    LineOperation(args, false, 1);
}

void Commands::fxoHookOff(const Args& args) {
    LineOperation(args, false, 0);
}

void Commands::fxsRingOn(const Args& args) {
    LineOperation(args, true, 1);
}

void Commands::fxsRingOff(const Args& args) {
    LineOperation(args, true, 0);
}

void Commands::vecInit(const Args&) {
    Engines().ReinitializeEchoCancellers();
}

// ---------------------------------------------------------------------------

void RunConsole() {
    Commands& commands = Commands::instance();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            commands.help({});
        else if (!commands.HandleKey(line) && !commands.Dispatch(line))
            std::cerr << "ERROR: invalid command '" << line << "', ignoring..." << std::flush;
        if (!commands.running)
            return;
    }
}

void RunDirectCommand(const std::string& line) {
    if (line == "help")
        return;
    Commands::instance().Dispatch(line);
}
