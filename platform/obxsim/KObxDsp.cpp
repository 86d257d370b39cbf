#include "platform/obxsim/KObxDsp.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "ROzozi/KClock.h"
#include "ROzozi/KSysLog.h"
#include "board/Arch/DaVinci/DspRawBufferLogger.h"
#include "platform/obxsim/KObxMfcDetector.h"
#include "platform/obxsim/KObxToneRenderer.h"
#include "platform/soc/KSoc.h"

namespace obxsim {

namespace {
constexpr uint16_t kVersionRequest = 0x00FF;
constexpr uint16_t kVersionEvent = 0x10FF;
constexpr uint16_t kFsk = 305;
constexpr size_t kFskLengthWord = 8;

std::vector<uint16_t> WordsOf(const uint8_t* bytes, size_t size) {
    std::vector<uint16_t> words(size / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}
}  // namespace

void KObxDsp::Wire(soc::KSoc& chip) {
    chip.Pin(kReset).onDrive = [this](int level) { ResetLine(level); };
}

void KObxDsp::ResetLine(int level) {
    std::lock_guard<std::mutex> hold(lock);
    inReset = level == 0;
    if (!inReset)
        return;
    loader = Loader::Kernel;
    remaining = KObxLdr::KernelWords;
    header.clear();
    writes.clear();
    blocks.clear();
}

void KObxDsp::Fail(const std::string& text) {
    errors.push_back(text);
    SysLog(klError, ("obxsim DSP: " + text).c_str());
}

void KObxDsp::Load(const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    if (inReset)
        return;
    writes.push_back(size / 2);
    for (uint16_t word : WordsOf(bytes, size))
        TakeLoaderWord(word);
}

void KObxDsp::TakeLoaderWord(uint16_t word) {
    switch (loader) {
        case Loader::Kernel:
            if (--remaining == 0)
                loader = Loader::Header;
            return;
        case Loader::Header:
            header.push_back(word);
            if (header.size() < KObxLdr::HeaderWords)
                return;
            block = {header[0], header[2], {}};
            header.clear();
            if (block.tag > KObxLdr::LastTag) {
                loader = Loader::Refused;
                Fail("loader block of tag " + std::to_string(block.tag) + " refused");
                return;
            }
            remaining = KObxLdr::DataWords(block.tag, block.count);
            loader = Loader::Data;
            break;
        case Loader::Data:
            block.data.push_back(word);
            --remaining;
            break;
        case Loader::Booted:
            Fail("loader word after the boot");
            loader = Loader::Refused;
            return;
        case Loader::Refused:
            return;
    }
    if (remaining != 0)
        return;
    blocks.push_back(block);
    if (block.tag != KObxLdr::FinalTag) {
        loader = Loader::Header;
        return;
    }
    loader = Loader::Booted;
    commands.clear();
    exchanges = 0;
}

std::vector<std::vector<uint16_t>> KObxDsp::ReadCommands(const std::vector<uint16_t>& words,
                                                         bool& versionAsked) {
    const auto& table = DspCore::dspRawBufferLogger.commands;
    std::vector<std::vector<uint16_t>> read;
    for (size_t at = 0; at < words.size();) {
        const uint16_t code = words[at];
        if (code == 0)
            return read;
        size_t length = 1;
        if (code == kVersionRequest) {
            versionAsked = true;
        } else {
            const auto known = table.find(code);
            if (known == table.end()) {
                char text[64];
                snprintf(text, sizeof text, "unknown command 0x%04X at word %zu", code, at);
                Fail(text);
                return read;
            }
            length = known->second.words;
            if (code == kFsk && at + kFskLengthWord < words.size())
                length += words[at + kFskLengthWord];
        }
        if (at + length > words.size())
            break;
        read.emplace_back(words.begin() + long(at), words.begin() + long(at + length));
        at += length;
    }
    Fail("commands without their terminating zero");
    return read;
}

void KObxDsp::Exchange(const uint8_t* tx, uint8_t* rx, size_t size) {
    std::vector<uint16_t> reply;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!inReset && loader == Loader::Booted) {
            const std::vector<uint16_t> words = WordsOf(tx, size);
            if (words.size() != kFrameWords)
                Fail("exchange of " + std::to_string(words.size()) + " words");
            bool versionAsked = false;
            std::vector<std::vector<uint16_t>> read = ReadCommands(words, versionAsked);
            ++exchanges;
            for (const std::vector<uint16_t>& command : read)
                TakeDetectionCommand(command);
            if (renderer)
                for (const std::vector<uint16_t>& command : read)
                    renderer->Take(command, rozozi::KClock::Current().NowMs());
            if (!read.empty())
                commands.push_back({exchanges, std::move(read)});
            if (!scripted.empty()) {
                reply = std::move(scripted.front());
                scripted.pop_front();
            } else {
                std::vector<uint16_t> records;
                if (versionAsked && firmware)
                    records = {kVersionEvent, firmware->major, firmware->minor, firmware->build};
                const std::vector<uint16_t> mfc = MfcRecords();
                records.insert(records.end(), mfc.begin(), mfc.end());
                if (!records.empty())
                    reply = Frame(records);
            }
        }
    }
    exchanged.notify_all();
    if (!rx)
        return;
    memset(rx, 0, size);
    for (size_t i = 0; i < reply.size() && 2 * i + 1 < size; ++i) {
        rx[2 * i] = uint8_t(reply[i] & 0xFF);
        rx[2 * i + 1] = uint8_t(reply[i] >> 8);
    }
}

void KObxDsp::Hear(uint32_t input, uint32_t output) {
    std::lock_guard<std::mutex> hold(lock);
    hears[input] = output;
}

void KObxDsp::TakeDetectionCommand(const std::vector<uint16_t>& command) {
    constexpr uint16_t kLoOff = 420, kLoOn = 421, kHiOff = 422, kHiOn = 423;
    if (command.size() < 2 || command[0] < kLoOff || command[0] > kHiOn)
        return;
    KReceiver& r = receivers[command[1]];
    switch (command[0]) {
        case kLoOff:
            r.backward = false;
            break;
        case kLoOn:
            r.backward = true;
            break;
        case kHiOff:
            r.forward = false;
            break;
        case kHiOn:
            r.forward = true;
            break;
    }
}

std::vector<uint16_t> KObxDsp::MfcRecords() {
    constexpr uint16_t kSignalIn = 0x11B1, kSignalOut = 0x11B0, kMfc = 0x2200;
    // One block of 25 ms (200 samples): the receivers' integration time.
    constexpr size_t kBlock = 200;
    std::vector<uint16_t> records;
    if (!renderer)
        return records;
    const uint64_t now = rozozi::KClock::Current().NowMs();
    for (auto& [channel, r] : receivers) {
        const auto source = hears.find(channel);
        uint32_t signal = 0;
        if (source != hears.end() && (r.forward || r.backward)) {
            int16_t samples[kBlock];
            renderer->Sound(source->second, now, kBlock, samples);
            if (r.forward)
                signal = KObxMfcDetector::Detect(samples, kBlock, KObxMfcDetector::Forward);
            if (!signal && r.backward)
                signal = KObxMfcDetector::Detect(samples, kBlock, KObxMfcDetector::Backward);
            signal = r.recognition.Take(signal);
        } else {
            // A receiver switched off hears nothing from now on.
            r.recognition = {};
        }
        if (signal == r.heard)
            continue;
        if (r.heard)
            records.insert(records.end(),
                           {kSignalOut, uint16_t(channel), uint16_t(kMfc | r.heard), 0});
        if (signal)
            records.insert(records.end(), {kSignalIn, uint16_t(channel), uint16_t(kMfc | signal)});
        r.heard = signal;
    }
    return records;
}

void KObxDsp::SetFirmware(std::optional<KDspVersion> version) {
    std::lock_guard<std::mutex> hold(lock);
    firmware = version;
}

void KObxDsp::Script(std::vector<uint16_t> frame) {
    std::lock_guard<std::mutex> hold(lock);
    scripted.push_back(std::move(frame));
}

std::vector<uint16_t> KObxDsp::Frame(const std::vector<uint16_t>& records) {
    std::vector<uint16_t> frame = {uint16_t(records.size())};
    frame.insert(frame.end(), records.begin(), records.end());
    return frame;
}

bool KObxDsp::Booted() {
    std::lock_guard<std::mutex> hold(lock);
    return loader == Loader::Booted;
}

std::vector<size_t> KObxDsp::LoaderWrites() {
    std::lock_guard<std::mutex> hold(lock);
    return writes;
}

std::vector<KLdrBlock> KObxDsp::Blocks() {
    std::lock_guard<std::mutex> hold(lock);
    return blocks;
}

std::vector<KObxDsp::Exchanged> KObxDsp::Commands() {
    std::lock_guard<std::mutex> hold(lock);
    return commands;
}

size_t KObxDsp::Exchanges() {
    std::lock_guard<std::mutex> hold(lock);
    return exchanges;
}

std::vector<std::string> KObxDsp::Errors() {
    std::lock_guard<std::mutex> hold(lock);
    return errors;
}

bool KObxDsp::AwaitExchanges(size_t n, unsigned ms) {
    std::unique_lock<std::mutex> hold(lock);
    return exchanged.wait_for(hold, std::chrono::milliseconds(ms), [&] { return exchanges >= n; });
}

}  // namespace obxsim
