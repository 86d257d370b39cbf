#pragma once
// A board interface without a board, for tests of the board devices and of
// the interface's own dispatch: DSP memory is a word array, every loaded
// image, command block and memory write is logged, and raw event buffers
// are injected as the reading thread would hand them over.

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VX9/Interface/KInterface.h"

namespace vx9test {

class KTestBoardInterface : public KInterface {
public:
    static constexpr uint32_t DspWords = 0x10000;
    static constexpr uint32_t StatusAddress = 0x3FF0;

    explicit KTestBoardInterface(int bufferSize = 64, rozozi::KClock* clock = nullptr)
        : KInterface(bufferSize, clock), dsp(DspWords, 0) {}

    void IdentifyChip() override { log.push_back("IdentifyChip"); }
    int GetDspType() override { return dspType; }
    void ReadIntfName() override { log.push_back("ReadIntfName"); }
    void SendFile(const char* path) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (failSend)
            throw KBaseInterfaceException("Could not load %s", path);
        files.emplace_back(path);
        if (onSendFile)
            onSendFile(*this);
    }
    void RequestUpdate() override { log.push_back("RequestUpdate"); }
    void StartCommunication() override { log.push_back("StartCommunication"); }
    void StopCommunication() override { log.push_back("StopCommunication"); }

    bool ReadSingleData(uint32_t address, uint16_t* word) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (address >= dsp.size())
            return false;
        ++reads;
        if (onRead)
            onRead(*this, address);
        *word = dsp[address];
        return true;
    }
    bool WriteSingleData(uint32_t address, uint16_t word) override {
        return WriteBlock(address, &word, 1);
    }
    bool ReadBlock(uint32_t address, uint16_t* words, uint32_t count) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (address + count > dsp.size())
            return false;
        std::memcpy(words, &dsp[address], count * sizeof(uint16_t));
        return true;
    }
    bool WriteBlock(uint32_t address, const uint16_t* words, uint32_t count) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (address + count > dsp.size())
            return false;
        std::memcpy(&dsp[address], words, count * sizeof(uint16_t));
        writes.push_back({address, std::vector<uint16_t>(words, words + count)});
        return true;
    }
    uint32_t GetDspStatusAddress() const override { return StatusAddress; }

    // The reading thread's hand-over of one raw buffer (bufferSize bytes;
    // a shorter vector is padded with zeros).
    void Inject(std::vector<uint8_t> buffer) {
        buffer.resize(static_cast<size_t>(bufferSize), 0);
        AddEventBuffer(buffer.data());
    }
    // Every queued command block, oldest first, as the transport sends
    // them: the bytes behind the length byte that starts each block.
    std::vector<std::vector<uint8_t>> Commands() {
        std::vector<std::vector<uint8_t>> taken;
        while (auto block = TakeCommand())
            taken.emplace_back(block.get() + 1, block.get() + 1 + block[0]);
        return taken;
    }

    void SetCallbackRegistered(bool on) { callback = on; }
    std::vector<uint16_t> Dsp() {
        std::lock_guard<std::mutex> hold(mutex);
        return dsp;
    }

    struct KWrite {
        uint32_t address;
        std::vector<uint16_t> words;
    };

    std::mutex mutex;
    std::vector<uint16_t> dsp;
    std::vector<std::string> files;
    std::vector<std::string> log;
    std::vector<KWrite> writes;
    int reads = 0;
    int dspType = 0;
    bool failSend = false;
    // Hooks of the simulated DSP: after an image, before each word read.
    std::function<void(KTestBoardInterface&)> onSendFile;
    std::function<void(KTestBoardInterface&, uint32_t)> onRead;

protected:
    bool CallbackRegistered() const override { return callback; }

private:
    bool callback = true;
};

}  // namespace vx9test
