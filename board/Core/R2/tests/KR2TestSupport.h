#pragma once
// The board R2 engine's fixture: a manager of two links on the program's
// virtual clock, a recording port in place of the framer, the DSP and the
// host, and helpers that move the clock pass by pass and bring channels up.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KR2Records.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/R2Manager.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {

// What the channels did, in order, as text: "cas L/P abcd", "audio L/P on",
// "detect C fwd|back|none", "volume C V", "clear C", "mfc C fwd|back S",
// "cadence C t1/t2/..", "nocadence C"; and the events they sent.
class KRecordingR2Port : public KR2Port {
public:
    struct Event {
        uint16_t code;
        uint32_t group, id;
        rozozi::KBufferHolder payload;
    };

    void SendEvent(const comm::KEnvelope& e) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({e.code, e.group, e.id, e.payload});
    }
    void SetCasBits(uint32_t link, uint32_t position, uint8_t abcd) override {
        Note("cas " + Where(link, position) + " " + Abcd(abcd));
    }
    void SwitchAudio(uint32_t link, uint32_t position, bool connect) override {
        Note("audio " + Where(link, position) + (connect ? " on" : " off"));
    }
    void SetMfcDetection(uint32_t channel, MfcDetection d) override {
        Note("detect " + std::to_string(channel) +
             (d == DetectNone      ? " none"
              : d == DetectForward ? " fwd"
                                   : " back"));
    }
    void SetInputVolume(uint32_t channel, int32_t volume) override {
        Note("volume " + std::to_string(channel) + " " + std::to_string(volume));
    }
    void ClearTone(uint32_t channel) override { Note("clear " + std::to_string(channel)); }
    void SendMfc(uint32_t channel, bool forward, uint32_t signal) override {
        Note("mfc " + std::to_string(channel) + (forward ? " fwd " : " back ") +
             std::to_string(signal));
    }
    void StartCadence(uint32_t channel, const KRiviz::KGenerateCadenceMsg& cadence) override {
        std::string times;
        for (uint32_t t : cadence.times)
            times += (times.empty() ? "" : "/") + std::to_string(t);
        Note("cadence " + std::to_string(channel) + " " + times);
    }
    void StopCadence(uint32_t channel) override { Note("nocadence " + std::to_string(channel)); }

    static std::string Where(uint32_t link, uint32_t position) {
        return std::to_string(link) + "/" + std::to_string(position);
    }
    static std::string Abcd(uint8_t bits) {
        std::string text;
        for (int bit = 3; bit >= 0; --bit)
            text += (bits >> bit) & 1 ? '1' : '0';
        return text;
    }

    // Everything recorded since the last call of either, then forgotten.
    std::vector<std::string> TakeActions() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> taken;
        taken.swap(actions);
        return taken;
    }
    std::vector<Event> TakeEvents() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Event> taken;
        taken.swap(events);
        return taken;
    }
    void Forget() {
        TakeActions();
        TakeEvents();
    }

private:
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock);
        actions.push_back(line);
    }
    std::mutex lock;
    std::vector<std::string> actions;
    std::vector<Event> events;
};

// An event as text: its name, where it went and what its payload says.
inline std::string EventText(const KRecordingR2Port::Event& e) {
    using namespace KRiviz;
    static const char* const names[] = {
        "RELEASE",      "SEIZURE_START", "NEW_CALL",     "SEIZE_RESULT",
        "CALL_SUCCESS", "CALL_FAIL",     "NO_ANSWER",    "CONGESTION",
        "CONNECT",      "DISCONNECT",    "CHANNEL_FAIL", "BILLING_PULSE",
        "DIALED_DIGIT", "MFC_LOG",       "LINE_LOG",     "DBG_LOG"};
    std::string text = e.code >= 70 && e.code <= 85 ? names[e.code - 70] : std::to_string(e.code);
    text += " " + KRecordingR2Port::Where(e.group, e.id);
    comm::KEnvelope envelope(ControlModule, e.code, e.group, e.id);
    envelope.payload = e.payload;
    switch (e.code) {
        case Evt::R2_SEIZE_RESULT: {
            KR2Notify n;
            envelope.GetPayload(n);
            text += " ok=" + std::to_string(n.flag) + " reason=" + std::to_string(n.value);
            break;
        }
        case Evt::R2_CALL_SUCCESS:
        case Evt::R2_CALL_FAIL:
        case Evt::R2_CHANNEL_FAIL: {
            KR2Notify n;
            envelope.GetPayload(n);
            text += " " + std::to_string(n.value);
            break;
        }
        case Evt::R2_NEW_CALL: {
            KR2NotifyNewCall n;
            envelope.GetPayload(n);
            text += " cat=" + std::to_string(n.value) + " B=" + n.called + " A=" + n.calling;
            break;
        }
        case Evt::R2_DIALED_DIGIT:
        case Evt::R2_MFC_LOG:
        case Evt::R2_LINE_LOG: {
            rozozi::KPlainData<uint8_t> byte(0);
            envelope.GetPayload(byte);
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02x", byte.value);
            text += e.code == Evt::R2_DIALED_DIGIT ? std::string(" ") + char(byte.value) : hex;
            break;
        }
        case Evt::R2_DBG_LOG: {
            KR2DbgLog d;
            envelope.GetPayload(d);
            text += " code=" + std::to_string(d.text) + " level=" + std::to_string(d.level);
            if (d.hasValue)
                text += " value=" + std::to_string(d.value);
            break;
        }
        default:
            break;
    }
    return text;
}

// A command through the module's handler table, as the client runs it.
inline void RunCommand(comm::KEnvelope& envelope) {
    static const std::vector<KRiviz::KRivizClient::Handler> table =
        KRiviz::KRivizClient::ModuleHandlerTable();
    ASSERT_NE(table.at(envelope.code), nullptr) << envelope.code;
    table.at(envelope.code)(nullptr, envelope);
}

class KR2Test : public KBoardTest {
protected:
    using Strings = std::vector<std::string>;
    static constexpr uint8_t Idle = 0x9, Seize = 0x1, Busy11 = 0xD, Answer = 0x5;

    KR2Test() {
        TimerManager::instance();
        // Two links: 60 DSP channels for the host's DSP commands.
        SystemInfo::Ref().LinkCount = 2;
        KR2Port::Install(&port);
        manager = new R2Manager(60);
        MessageHandler::R2M = manager;
    }
    ~KR2Test() override {
        MessageHandler::R2M = nullptr;
        delete manager;
        KR2Port::Install(nullptr);
    }

    // Moves the clock on pass by pass, so that the tick and the timers run
    // when they are due.
    static void Elapse(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += TimerManager::PassPeriodMs) {
            const uint64_t pass = TimerManager::CompletedPasses();
            TestClock().Advance(TimerManager::PassPeriodMs);
            ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
        }
    }

    R2Channel& Channel(uint32_t index) { return *manager->Channel(index); }
    // The remote side's bits on a channel.
    void Remote(uint32_t index, uint8_t bits) {
        manager->CasLineStateChanged(index / 30, index % 30, bits);
    }
    // The channel idle on both sides, its send guard run out, nothing
    // recorded.
    void BringUp(uint32_t index) {
        Remote(index, Idle);
        ASSERT_EQ(Channel(index).State(), R2Channel::Idle);
        Elapse(300);
        port.Forget();
    }

    // The remote side goes idle and the channel settles, nothing recorded.
    void RemoteClears(uint32_t index) {
        Remote(index, Idle);
        Elapse(300);
        port.Forget();
    }

    // The events but the logs.
    Strings Events() {
        Strings texts;
        for (const auto& e : recorder->TakeEvents())
            if (e.code < KRiviz::Evt::R2_MFC_LOG)
                texts.push_back(EventText(e));
        return texts;
    }
    // The actions of one kind ("cas", "mfc" ...), the kind word removed.
    Strings Actions(const std::string& kind) {
        Strings picked;
        for (const std::string& a : recorder->TakeActions())
            if (a.rfind(kind + " ", 0) == 0)
                picked.push_back(a.substr(kind.size() + 1));
        return picked;
    }

    // A profile with the changes applied, sent for the link through the
    // handler table's routine.
    template <typename Change>
    void ApplyProfile(uint32_t link, Change change) {
        KRemoteR2Profile profile;
        change(profile);
        SendProfileBytes(link, profile.Encode().data(), KRemoteR2Profile::WireSize);
    }
    void SendProfileBytes(uint32_t link, const uint8_t* bytes, uint32_t size) {
        rozozi::KBufferHolder holder;
        holder.Assign(bytes, size);
        comm::KEnvelope envelope(KRiviz::ControlModule, KRiviz::Cmd::R2_SET_LINK_PROFILE, 0, link,
                                 holder);
        Command(envelope);
    }
    static void Command(comm::KEnvelope& envelope) { RunCommand(envelope); }
    static void Command(uint16_t code, uint32_t index) {
        comm::KEnvelope envelope(KRiviz::ControlModule, code, index / 30, index % 30);
        Command(envelope);
    }
    template <typename Payload>
    static void Command(uint16_t code, uint32_t index, const Payload& payload) {
        comm::KEnvelope envelope(KRiviz::ControlModule, code, index / 30, index % 30, payload);
        Command(envelope);
    }
    static void MakeCall(uint32_t index, const char* b, const char* a, uint8_t category) {
        KRiviz::KR2MakeCall call;
        call.called = b;
        call.calling = a;
        call.category = category;
        Command(KRiviz::Cmd::R2_MAKE_CALL, index, call);
    }

    KRecordingR2Port port;
    // Where Events and Actions read: the port unless a test installs its
    // own recorder.
    KRecordingR2Port* recorder = &port;
    R2Manager* manager = nullptr;
};

}  // namespace board::test
