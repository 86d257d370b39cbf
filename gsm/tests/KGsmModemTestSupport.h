#pragma once
// What the modem tests share: virtual time for the whole program (the timer
// service follows it) with the API monitor present, a recording owner in
// the GSM channel's place, and the scripted modem cabled to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Config/KGsmProfile.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "gsm/KGsmModem.h"
#include "gsm/SmsRecvInfo.h"
#include "gsm/UssdRecvInfo.h"
#include "platform/gsmmodem/KScriptedModem.h"

namespace gsmtest {

inline rozozi::KVirtualClock& Clock() {
    static rozozi::KVirtualClock* const clock = [] {
        auto* created = new rozozi::KVirtualClock(1000000);
        rozozi::KClock::Install(created);
        return created;
    }();
    return *clock;
}
inline const bool clockInstalled = (Clock(), true);

// The monitor of the whole program: the timer service ends for good with
// the first monitor destroyed, so none is.
inline KMonitor* ProgramMonitor() {
    static KMonitor* const monitor = new KMonitor();
    return monitor;
}

// Moves virtual time and lets the timer thread finish its pass for it. The
// thread passes every 25 ms, so time moves in steps of 25 ms.
inline void Advance(uint64_t ms) {
    ASSERT_EQ(ms % TimerManager::PassPeriodMs, 0u);
    const uint64_t before = TimerManager::CompletedPasses();
    Clock().Advance(ms);
    ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
}

// The GSM channel's part as the modem sees it: lines written go to the
// scripted modem, its bytes come back as lines (CR dropped, LF ends a line
// that is not empty, '>' ends the line while an SMS is written), and every
// report, reset and log line is recorded.
class KRecordingOwner : public KGsmModemOwner {
public:
    explicit KRecordingOwner(gsmmodem::KScriptedModem& scripted) : modemLine(scripted) {
        modemLine.Attach([this](const std::string& bytes) { Receive(bytes); });
    }
    ~KRecordingOwner() override { modemLine.Attach(nullptr); }

    void Bind(KGsmModem* bound) { modem = bound; }

    bool DispatchATCommand(const rozozi::kstring& line, bool eol, bool secret) override {
        if (secret) {
            std::lock_guard<std::mutex> hold(lock);
            secrets.push_back(line);
        }
        if (refuseWrites)
            return false;
        modemLine.Write(line, eol);
        return true;
    }
    void SetRawByteCount(int count) override { rawBytes = count; }
    void IndSeizureStart() override { Record("IndSeizureStart"); }
    void IndNewCallEvent(const char* dest, const char* orig) override {
        Record(std::string("IndNewCallEvent(") + (dest ? dest : "") + "," + (orig ? orig : "") +
               ")");
    }
    void IndConnect() override { Record("IndConnect"); }
    void IndCallSuccess() override { Record("IndCallSuccess"); }
    void IndCallFail(int cause) override { Record("IndCallFail(" + std::to_string(cause) + ")"); }
    void IndDisconnect() override { Record("IndDisconnect(" + Cause() + ")"); }
    void IndRelease() override { Record("IndRelease"); }
    void IndChannelFail(int cause) override {
        Record("IndChannelFail(" + std::to_string(cause) + ")");
    }
    void IndNewSMS() override { Record("IndNewSMS"); }
    void IndSMSInfo(const SmsRecvInfo& info) override {
        Record("IndSMSInfo");
        std::lock_guard<std::mutex> hold(lock);
        smsInfos.push_back(info);
    }
    void IndNewUSSD(const UssdRecvInfo& info) override {
        Record("IndNewUSSD(" + info.ussdStatus + "|" + info.ussdString + "|" + info.ussdCoding +
               ")");
    }
    void IndSMSSendResult() override { Record("IndSMSSendResult(" + Cause() + ")"); }
    void IndUSSDSendResult() override { Record("IndUSSDSendResult(" + Cause() + ")"); }
    void IndCallWaitingState(int state, bool missed) override {
        Record("IndCallWaitingState(" + std::to_string(state) + "," + (missed ? "1" : "0") + ")");
    }
    void IndMissedCall(const char* orig) override {
        Record(std::string("IndMissedCall(") + (orig ? orig : "") + ")");
    }
    void IndSIMSelectionFinished(bool success) override {
        Record(std::string("IndSIMSelectionFinished(") + (success ? "true" : "false") + ")");
    }
    int ResetModem() override {
        Record("ResetModem");
        return resetAnswer;
    }
    rozozi::kstring GetPinFromSys() override { return pin; }
    unsigned GetDtmfGenTime() override { return dtmfGenTime; }
    void DescribeModem() override { Record("DescribeModem"); }
    void CheckModemDevice() override { Record("CheckModemDevice"); }
    void LogModemAnomaly(const char* name) override {
        Record(std::string("LogModemAnomaly(") + name + ")");
    }
    bool IsOBX() override { return obx; }
    const KGsmProfile& GetProfile() override { return profile; }
    void GsmLog(KLogLevel level, const rozozi::kstring& text) override {
        std::lock_guard<std::mutex> hold(lock);
        logs.push_back({level, text});
    }

    bool IsGsmLogActive(KLogLevel) override { return true; }

    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> hold(lock);
        return reports;
    }
    size_t ReportCount(const std::string& report) {
        const std::vector<std::string> all = Reports();
        return static_cast<size_t>(std::count(all.begin(), all.end(), report));
    }
    // Log lines that hold the text, at the level given (any level: -1).
    size_t LogCount(const std::string& text, int level = -1) {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<size_t>(std::count_if(logs.begin(), logs.end(), [&](const auto& l) {
            return l.second.find(text) != std::string::npos && (level < 0 || level == l.first);
        }));
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(lock);
        return lines;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        reports.clear();
        logs.clear();
        lines.clear();
    }

    std::vector<std::string> Secrets() {
        std::lock_guard<std::mutex> hold(lock);
        return secrets;
    }
    // Every log line, for the scan of what must never be logged.
    std::vector<std::string> LogLines() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> texts;
        for (const auto& l : logs)
            texts.push_back(l.second);
        return texts;
    }

    std::vector<SmsRecvInfo> SmsInfos() {
        std::lock_guard<std::mutex> hold(lock);
        return smsInfos;
    }

    int resetAnswer = 0;
    bool refuseWrites = false;
    rozozi::kstring pin;
    unsigned dtmfGenTime = 100;
    bool obx = false;
    KGsmProfile profile;

private:
    std::string Cause() { return modem ? std::to_string(modem->GetLastError()) : "?"; }
    void Record(const std::string& report) {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back(report);
    }
    void Receive(const std::string& bytes) {
        for (char byte : bytes) {
            if (rawBytes > 0) {
                --rawBytes;
                line += byte;
                continue;
            }
            if (byte == '\r')
                continue;
            if (byte == '\n') {
                if (!line.empty())
                    EndLine();
                continue;
            }
            line += byte;
            if (byte == '>' && modem && modem->GetSmsWriteState() != mswIdle)
                EndLine();
        }
    }
    void EndLine() {
        const std::string complete = std::move(line);
        line.clear();
        {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(complete);
        }
        if (modem)
            modem->ReceiveMessage(complete.c_str());
    }

    gsmmodem::KScriptedModem& modemLine;
    KGsmModem* modem = nullptr;
    std::string line;
    std::mutex lock;
    std::vector<std::string> reports;
    std::vector<std::pair<int, std::string>> logs;
    std::vector<std::string> lines;
    std::vector<std::string> secrets;
    std::vector<SmsRecvInfo> smsInfos;
    int rawBytes = 0;
};

// A modem cabled to a scripted modem of a dialect, through a recording
// owner, with the API monitor present.
class KModemFixture : public ::testing::Test {
protected:
    void SetUp() override { Monitor = ProgramMonitor(); }
    void TearDown() override {
        modem.reset();
        owner.reset();
        line.reset();
        Monitor = ProgramMonitor();
    }

    void Cable(gsmmodem::KScriptedModem::Dialect dialect =
                   gsmmodem::KScriptedModem::Dialect::Generic) {
        modem.reset();
        owner.reset();
        line = std::make_unique<gsmmodem::KScriptedModem>(dialect);
        owner = std::make_unique<KRecordingOwner>(*line);
        modem = std::make_unique<KGsmModem>(*owner);
        owner->Bind(modem.get());
    }
    // A modem of the dialect started up to Ready, with nothing recorded.
    void StartToReady(gsmmodem::KScriptedModem::Dialect dialect =
                          gsmmodem::KScriptedModem::Dialect::Generic) {
        Cable(dialect);
        modem->StartUp();
        Deliver();
        Advance(1000);
        Deliver();
        ASSERT_EQ(modem->GetState(), mdsReady);
        owner->Clear();
        line->ClearWritten();
    }
    // Lines written to the modem, in order.
    std::vector<std::string> Written() { return line->Written(); }
    // Delivers what the scripted modem has to say.
    size_t Deliver() { return line->Deliver(); }
    void Say(const std::string& text) {
        line->Unsolicited(text);
        line->Deliver();
    }

    std::unique_ptr<gsmmodem::KScriptedModem> line;
    std::unique_ptr<KRecordingOwner> owner;
    std::unique_ptr<KGsmModem> modem;
};

}  // namespace gsmtest
