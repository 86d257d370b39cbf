#pragma once
// The DSP core's fixture: the board simulator's DSP on the SPI bus (its
// reset line on the chip, the kernel's GPIO driver loaded by the module
// system), a board model with DSP channels, the board core's DSP entry
// points recorded, the DSP core emptied, and the DSP log's Trace lines on.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Arch/DaVinci/KDspBoardModel.h"
#include "board/Arch/DaVinci/KSpiBridge.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "board/Core/DspEvents.h"
#include "platform/obxsim/KObxDsp.h"
#include "platform/obxsim/KObxLdr.h"

namespace board::test {

using Words = std::vector<uint16_t>;

// Every report and MFC signal the DSP core hands to the board core.
class KRecordingDspEvents : public KDspEventTarget {
public:
    KRecordingDspEvents() { KDspEventTarget::Install(this); }
    ~KRecordingDspEvents() override { KDspEventTarget::Install(nullptr); }

    void ReportDspEventData(uint32_t count, const uint16_t* words) override {
        std::lock_guard<std::mutex> hold(lock);
        reports.emplace_back(words, words + count);
        changed.notify_all();
    }
    void OnDspEvent(uint32_t channel, uint32_t value) override {
        std::lock_guard<std::mutex> hold(lock);
        signals.emplace_back(channel, value);
        changed.notify_all();
    }
    std::vector<Words> Reports() {
        std::lock_guard<std::mutex> hold(lock);
        return reports;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Signals() {
        std::lock_guard<std::mutex> hold(lock);
        return signals;
    }
    // Waits (real time) until n signals came in.
    bool AwaitSignals(size_t n, unsigned ms = 10000) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms),
                                [&] { return signals.size() >= n; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Words> reports;
    std::vector<std::pair<uint32_t, uint32_t>> signals;
};

// DSP channels per channel type: {count, first}; the image below the
// test's module root, so that parallel test programs never share it.
class KFixedDspBoard : public KDspBoardModel {
public:
    KFixedDspBoard() { KDspBoardModel::Install(this); }
    ~KFixedDspBoard() override { KDspBoardModel::Install(nullptr); }
    rozozi::kstring DspFileName() override { return "/obx_dsp.ldr"; }
    int TdmCount(int type) override { return types.count(type) ? types[type].first : 0; }
    int ChannelTypeOffset(int type) override { return types.count(type) ? types[type].second : 0; }

    std::map<int, std::pair<int, int>> types;
};

// Moves the program clock on in steps of 10 ms while threads wait on it,
// each step once the threads it woke are waiting again (or after 20 ms of
// real time), so the DSP threads run their cycles without real waits.
class KClockTicker {
public:
    KClockTicker() : thread([this] { Run(); }) {}
    ~KClockTicker() {
        stop = true;
        thread.join();
    }

private:
    void Run() {
        rozozi::KVirtualClock& clock = TestClock();
        while (!stop) {
            const int waiting = clock.Waiters();
            if (waiting == 0) {
                clock.AwaitWaiters(1, 20);
                continue;
            }
            clock.Advance(10);
            clock.AwaitWaiters(waiting, 20);
        }
    }

    std::atomic<bool> stop{false};
    std::thread thread;
};

class KDspTest : public KBoardTest {
protected:
    KDspTest() : modules(rozozi::test::KTestEnvironment::Get().ModuleRoot(), &TestClock()) {
        chip.Reset();
        dsp.Wire(chip);
        nodes.dsp = &dsp;
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
        KSpiBridge::bridge = -1;
        HardwareInit::NeverReboot = true;
        KLogger::OverwriteOption(klsRIViZ, KLogger::GetConfig(klsRIViZ) | klRivizDsp);
        EmptyDspCore();
        logStart = LogStartAfterHeldLines();
    }
    ~KDspTest() override {
        StopDsp();
        EmptyDspCore();
        KSpiBridge::Close();
        KSpiBridge::bridge = -1;
        KGpioBridge::ReleaseResource();
        KLogger::ReleaseOverwrittenOption(klsRIViZ);
        nodes.dsp = nullptr;
        chip.Pin(obxsim::KObxDsp::kReset).onDrive = nullptr;
    }

    // The stop with the clock moving, so that running threads can end.
    static void StopDsp() {
        KClockTicker ticker;
        DspCore::Stop();
    }

    static void EmptyDspCore() {
        using namespace DspCore;
        Buffer.end = Buffer.begin;
        Buffer.cursor = Buffer.frame;
        EvtTransferBuf[0] = 0;
        EventList.clear();
        while (EventListSemaphore.Wait(0)) {
        }
        DspCommandSet::Ref().ClearChannelProfiles();
        major = minor = build = 0;
        globalStatus = 0;
    }

    // Boots the simulator's DSP directly with an image.
    void LoadDsp(const std::vector<uint8_t>& image = obxsim::KObxLdr::DefaultImage()) {
        dsp.Load(image.data(), image.size());
        ASSERT_TRUE(dsp.Booted());
    }

    // Writes the DSP image where the boot reads it.
    void WriteImage(const std::vector<uint8_t>& bytes) {
        std::ofstream out(modules.Path(model.DspFileName()), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    static Words Pending() { return Words(DspCore::Buffer.begin, DspCore::Buffer.end); }

    // One buffer-thread cycle and the event thread's work on what it queued;
    // false when nothing was queued.
    bool Cycle() {
        DspCore::BufferCycle();
        std::vector<uint16_t> copy;
        {
            rozozi::KContextMutex hold(DspCore::EventListMutex);
            if (DspCore::EventList.empty())
                return false;
            copy = std::move(DspCore::EventList.front());
            DspCore::EventList.pop_front();
        }
        DspCore::EventListSemaphore.Wait(0);
        DspCore::ProcessFrame(copy);
        return true;
    }

    // Every line since the start (Trace included), board prefix removed,
    // on the lines that carry it.
    std::vector<std::string> Texts() const {
        FlushLog();
        std::vector<std::string> texts;
        for (const KBoardLine& line : NewLines()) {
            const size_t prefix = line.text.find("|D0| ");
            texts.push_back(prefix == std::string::npos ? line.text : line.text.substr(prefix + 5));
        }
        return texts;
    }
    bool Logged(const std::string& text) const {
        const std::vector<std::string> texts = Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    size_t CountLogged(const std::string& start) const {
        size_t count = 0;
        for (const std::string& text : Texts())
            count += text.rfind(start, 0) == 0;
        return count;
    }

    soc::KSoc& chip = soc::KSoc::Get();
    KSocModuleSystem modules;
    KSocDeviceNodes nodes;
    obxsim::KObxDsp dsp;
    KRecordingDspEvents events;
    KFixedDspBoard model;
};

}  // namespace board::test
