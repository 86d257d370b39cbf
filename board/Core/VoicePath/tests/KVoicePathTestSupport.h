#pragma once
// The voice path's tests run the manager, the line-chip API and the FXO-HI
// adapter on the real FPGA command sets over the board simulator's FPGA and
// analog chip bus: device d of a group is chip d. The manager's events are
// recorded, and its map is emptied before and after each test.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/TimerManager.h"

#include "board/Arch/DaVinci/HardwareModular.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/VoicePathManager.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxVoicePath.h"

namespace board::test {

class KChipLayout : public KTestLayout {
public:
    int SubDeviceAddrOf(int, int device) override { return device & 0xFF; }
};

// The modular board's model with the same chip addresses.
class KModularChipLayout : public HardwareModular {
public:
    int SubDeviceAddrOf(int, int device) override { return device & 0xFF; }
};

struct KVoicePathEvent {
    std::string kind;
    uint32_t line, value;
    bool operator==(const KVoicePathEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const KVoicePathEvent& event) {
    return out << event.kind << "(" << event.line << ", " << event.value << ")";
}

class KRecordingVoicePathEvents : public VoicePathEvents, public KJournal {
public:
    KRecordingVoicePathEvents() { VoicePathEvents::Install(this); }
    ~KRecordingVoicePathEvents() override { VoicePathEvents::Install(nullptr); }
    void FxsBranchState(uint32_t line, uint32_t state) override { Add({"BRANCH", line, state}); }
    void FxsHookChanged(uint32_t line, uint32_t hook) override { Add({"HOOK", line, hook}); }
    void FxoLineState(uint32_t line, uint32_t state) override { Add({"FXO_STATE", line, state}); }
    void FxoHookChanged(uint32_t line, uint32_t hook) override { Add({"FXO_HOOK", line, hook}); }
    void FxoRingChanged(uint32_t line, uint32_t ring) override { Add({"FXO_RING", line, ring}); }
    void FxoPolarityReversal(uint32_t line) override { Add({"FXO_POLREV", line, 0}); }

    std::vector<KVoicePathEvent> Events() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        events.clear();
    }

private:
    void Add(const KVoicePathEvent& event) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(event);
    }
    std::mutex lock;
    std::vector<KVoicePathEvent> events;
};

class KVoicePathTest : public KFpgaTest {
protected:
    KVoicePathTest() {
        control.Attach(fpga);
        analog.Attach(fpga);
        previous = KEmbeddedBoard::Hardware;
        KEmbeddedBoard::Hardware = &layout;
        ResetManager();
        // The tests play the event thread's and the hook monitor's turns
        // themselves: set flags keep the device starts from starting them.
        VoicePathRunning = true;
        FxoHookMonitorStarted = true;
        KLogger::OverwriteOption(klsRIViZ, klRivizAnalogLineControl);
    }
    ~KVoicePathTest() override {
        EXPECT_EQ(analog.faults, std::vector<std::string>{});
        ResetManager();
        VoicePathRunning = false;
        FxoHookMonitorStarted = false;
        KEmbeddedBoard::Hardware = previous;
    }
    static void ResetManager() {
        std::lock_guard<std::recursive_mutex> hold(VoicePathManager::VoicePathMutex);
        SiReleaseObjects(&VoicePathManager::map.Daa.ControlBlock);
        VoicePathManager::map = VoicePathMap();
        VoicePathManager::hasCommunication = false;
    }
    // The board's device lines since the test began (Trace included).
    std::vector<std::string> VoiceLines() const {
        std::vector<std::string> texts;
        FlushLog();
        for (const KBoardLine& line : NewLines()) {
            const size_t prefix = line.text.find("|D0| ");
            if (prefix != std::string::npos)
                texts.push_back(line.text.substr(prefix + 5));
        }
        return texts;
    }
    bool Logged(const std::string& text) const {
        const std::vector<std::string> lines = VoiceLines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    size_t CountLogged(const std::string& start) const {
        size_t count = 0;
        for (const std::string& text : VoiceLines())
            count += text.rfind(start, 0) == 0;
        return count;
    }
    // The condition holds within 10 s of real time, while the virtual clock
    // moves on by step ms every real millisecond.
    template <typename Condition>
    static bool WaitFor(Condition condition, uint32_t step) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (step != 0)
                TestClock().Advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    template <typename Condition>
    static bool Eventually(Condition condition) {
        return WaitFor(condition, 0);
    }
    template <typename Condition>
    static bool PumpUntil(Condition condition) {
        return WaitFor(condition, 1);
    }
    // Time moves on and the timer thread has made a pass (which may have been
    // one under way: whoever expects a timer's work waits for it with
    // Eventually).
    static void Advance(uint32_t ms) {
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(ms + TimerManager::PassPeriodMs);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
    }
    // The release, which waits for the voice path threads, while the
    // virtual clock moves on; false when it did not end.
    static bool ReleaseWhilePumping() {
        std::atomic<bool> released{false};
        std::thread release([&] {
            VoicePathManager::ReleaseDevices();
            released = true;
        });
        const bool ended = PumpUntil([&] { return released.load(); });
        release.join();
        return ended;
    }
    std::vector<std::string> Sleeps() const {
        std::vector<std::string> sleeps;
        for (const std::string& line : modules.Journal())
            if (line.rfind("sleep ", 0) == 0)
                sleeps.push_back(line);
        return sleeps;
    }

    obxsim::KObxControl control;
    obxsim::KObxAnalog analog{control};
    KChipLayout layout;
    HardwareSet* previous = nullptr;
    KRecordingVoicePathEvents events;
};

}  // namespace board::test
