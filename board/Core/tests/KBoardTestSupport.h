#pragma once
// The fixture of the board application's tests: one virtual clock for the
// whole test program (the timer service cannot be restarted in a process,
// so it runs on that clock from its first start to the end), a recording
// module system, recording components with a journal of the calls, and the
// lines the board wrote to its log since the test began.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KClock.h"
#include "tests/support/KTestClock.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "board/Common/ModuleSystem/tests/KRecordingModuleSystem.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KBoardComponents.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/SystemInfo.h"
#include "tests/support/KTestEnvironment.h"

namespace board::test {

inline rozozi::KVirtualClock& TestClock() {
    return rozozi::test::ProgramClock();
}

// Every call the start-up, the stop and the peripherals make, in order, as
// "name" or "name arguments". The hook runs inside each call with its line
// (to make a step fail or take its time).
class KRecordingComponents : public KBoardComponents, public KJournal {
public:
    KRecordingComponents() { KBoardComponents::Install(this); }
    ~KRecordingComponents() override { KBoardComponents::Install(nullptr); }

    void ApplyReplacements() override { Record("ApplyReplacements"); }
    void StartInternalServices() override {
        Record("StartInternalServices");
        KBoardComponents::StartInternalServices();
    }
    // The timer service keeps running for the next test of the program.
    void StopInternalServices() override { Record("StopInternalServices"); }
    void StartHardware() override { Record("StartHardware"); }
    void StopHardware() override { Record("StopHardware"); }
    void StartWatchdogSupervisor() override { Record("StartWatchdogSupervisor"); }
    void StopWatchdog() override { Record("StopWatchdog"); }
    void StartServiceServer() override { Record("StartServiceServer"); }
    void StartAudioDaemon() override { Record("StartAudioDaemon"); }
    void StopAudioDaemon() override { Record("StopAudioDaemon"); }
    void StartLedThread() override { Record("StartLedThread"); }
    void StopLedThread() override { Record("StopLedThread"); }
    void ConnectClient() override { Record("ConnectClient"); }
    void DisconnectClient() override { Record("DisconnectClient"); }
    void StartMonitorThread() override { Record("StartMonitorThread"); }
    void RunConsole() override { Record("RunConsole"); }
    void FramerInit(uint32_t links) override { Record("FramerInit " + std::to_string(links)); }
    void FramerTerminate() override { Record("FramerTerminate"); }
    void ByPassStop(uint32_t link) override { Record("ByPassStop " + std::to_string(link)); }
    void StopLink(uint32_t link) override { Record("StopLink " + std::to_string(link)); }
    void ReportSyncReference() override { Record("ReportSyncReference"); }
    void VoicePathStart(uint32_t fxs, uint32_t fxo, uint32_t fxoHi) override {
        Record("VoicePathStart " + std::to_string(fxs) + " " + std::to_string(fxo) + " " +
               std::to_string(fxoHi));
    }
    void VoicePathResume() override { Record("VoicePathResume"); }
    void VoicePathSuspend() override { Record("VoicePathSuspend"); }
    void VoicePathRelease() override { Record("VoicePathRelease"); }
    void ModemStart(uint32_t modems) override { Record("ModemStart " + std::to_string(modems)); }
    void ModemStop() override { Record("ModemStop"); }
    void ModemsPowerOn() override { Record("ModemsPowerOn"); }
    void ModemsPowerOff() override { Record("ModemsPowerOff"); }
    void CreateR2Engine(uint32_t channels) override {
        Record("CreateR2Engine " + std::to_string(channels));
    }

    std::function<void(const std::string&)> hook;

private:
    void Record(const std::string& line) {
        KJournal::Record(line);
        if (hook)
            hook(line);
    }
};

// A line of the board log: its level letter and its text after the header
// and the module label.
struct KBoardLine {
    char level;
    std::string text;
    bool operator==(const KBoardLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const KBoardLine& line) {
    return out << line.level << " " << line.text;
}

// The board log of a log directory, as lines.
inline std::vector<KBoardLine> BoardLogLines(const std::string& logDir) {
    std::vector<KBoardLine> lines;
    const std::string text = rozozi::test::KTestEnvironment::ReadFile(logDir + "/fw_obx.log");
    for (const std::string& raw : rozozi::test::SplitLines(text)) {
        const size_t header = raw.find('|', 2);
        if (raw.empty() || header == std::string::npos)
            continue;
        const size_t label = raw.find(' ', header);
        lines.push_back({raw[0], label == std::string::npos ? "" : raw.substr(label + 1)});
    }
    return lines;
}

class KBoardTest : public ::testing::Test {
protected:
    KBoardTest() : system(rozozi::test::KTestEnvironment::Get().ModuleRoot(), &TestClock()) {
        using namespace HardwareInit;
        for (uint8_t& step : InitSteps)
            step = 0;
        WatchdogRequired = AudiodRequired = RebootServer = true;
        NeverReboot = false;
        HostCommands.Open();
        SystemInfo::Ref() = SystemInfo();
        KLogger::LOG_DEVICE_WIDTH = 0;
        while (StopEvent.Wait(0)) {
        }
        logStart = BoardLogLines(LogDir()).size();
    }

    static const std::string& LogDir() { return rozozi::test::KTestEnvironment::Get().LogDir(); }

    // The board log lines written since the test began.
    std::vector<KBoardLine> NewLines() const {
        std::vector<KBoardLine> lines = BoardLogLines(LogDir());
        lines.erase(lines.begin(), lines.begin() + std::min(logStart, lines.size()));
        return lines;
    }
    // The new lines but the Trace ones (whether Trace is on depends on the
    // logging settings).
    std::vector<KBoardLine> NewLinesAboveTrace() const {
        std::vector<KBoardLine> lines = NewLines();
        std::erase_if(lines, [](const KBoardLine& line) { return line.level == 'T'; });
        return lines;
    }
    // The texts of the new lines that start with the prefix, prefix removed.
    std::vector<std::string> NewTexts(const std::string& prefix = "|D0| ") const {
        std::vector<std::string> texts;
        for (const KBoardLine& line : NewLinesAboveTrace())
            if (line.text.rfind(prefix, 0) == 0)
                texts.push_back(line.text.substr(prefix.size()));
        return texts;
    }

    KRecordingModuleSystem system;
    KRecordingComponents components;
    size_t logStart = 0;
};

}  // namespace board::test
