/*
 * Lets a test run a behaviour on a single thread with time under its control. Timers armed by a
 * behaviour land in KManualTimers; Advance fires them, the callback finds the KTestChannel through
 * its Locator, and the resulting step leaves its trace in the generator's calls or in the
 * channel's journal and lines, which the test then compares. The channel must be owned by a
 * shared_ptr for its timers to find it, and the KManualTimers must outlive the generator that
 * reads its clock.
 */
#pragma once
// A channel, a DSP handler and a timer source for the behaviour tests: the
// channel records what the behaviours ask of it, the handler what reaches
// the generator (with the time of each call), and the timers run by hand.

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"
#include "VX9/Channels/Behaviours/KCadenceBehavior.h"
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Behaviours/KDtmfBehavior.h"
#include "VX9/Channels/Behaviours/KSeizeBehavior.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/Handlers/tests/KHandlerTestChannel.h"
#include "VX9/KCommandParams.h"

namespace vx9test {

// Timers that fire only when the test moves time, in the order they are due.
class KManualTimers : public KBehaviorTimers {
public:
    // The installed source is one for the whole process, so only one of these should be alive at a
    // time: destroying either of two would put the timer service back in force.
    KManualTimers() { KBehaviorTimers::Install(this); }
    ~KManualTimers() override {
        // The loop ends because each StopFor comes back to Stop, which erases the entry. It
        // therefore has to run while this source is still installed, and it also frees what the
        // timers carried.
        while (!armed.empty())
            KBehaviorTimers::StopFor(armed.front().id);
        KBehaviorTimers::Install(nullptr);
    }

    unsigned Start(unsigned ms, void* data, Callback callback) override {
        armed.push_back({now + ms, nextId, data, callback});
        return nextId++;
    }
    void* Stop(unsigned id) override {
        auto found =
            std::find_if(armed.begin(), armed.end(), [id](const Armed& a) { return a.id == id; });
        if (found == armed.end())
            return nullptr;
        void* data = found->data;
        armed.erase(found);
        return data;
    }

    // Moves time forward, firing on the way whatever falls due, including timers that the
    // callbacks arm. From 0 with a 400 ms timer whose callback arms 200 ms more, Advance(600)
    // fires at 400 and at 600 and ends at 600. A callback that kept arming 0 ms timers would never
    // let it return.
    void Advance(uint64_t ms) {
        uint64_t target = now + ms;
        for (;;) {
            // Searched afresh on each pass, because a callback may arm or stop timers and so
            // invalidate iterators into the vector.
            auto due =
                std::min_element(armed.begin(), armed.end(), [](const Armed& a, const Armed& b) {
                    // Timers due at the same time fire in the order they were armed, as ids only
                    // grow.
                    return a.due < b.due || (a.due == b.due && a.id < b.id);
                });
            if (due == armed.end() || due->due > target)
                break;
            // Copied and erased before the callback runs, so the timer already counts as fired:
            // Stop on its id gives null.
            Armed firing = *due;
            armed.erase(due);
            // The clock stands at the due time during the callback, so new timers and noted calls
            // count from there and not from the target.
            now = firing.due;
            firing.callback(firing.data);
        }
        now = target;
    }
    uint64_t Now() const { return now; }
    size_t ArmedCount() const { return armed.size(); }

private:
    struct Armed {
        uint64_t due;
        unsigned id;
        void* data;
        Callback callback;
    };
    uint64_t now = 0;
    // Ids begin at 1 because 0 tells the caller that the timer could not be armed.
    unsigned nextId = 1;
    std::vector<Armed> armed;
};

// What reached the generator, with the (manual) time it came at.
struct KGeneratorCall {
    std::string what;
    uint64_t at;
    // Lets a test compare the whole list of calls, times included, in one expression.
    bool operator==(const KGeneratorCall&) const = default;
};

// A generator whose abilities each test picks; what it cannot do it
// refuses as the transports do.
class KTestGenerator : public KNotImplementedHandler {
public:
    explicit KTestGenerator(const KManualTimers& clock) : timers(clock) {}

    // By default strings and cadences are refused while single digits and tones work, which sends
    // the behaviours down their software paths.
    bool takesStrings = false;   // SendDtmfBuffer
    bool sendsDigits = true;     // SendDtmf
    bool asksDigitTimer = true;  // SendDtmf wants the caller to time the digit
    bool playsCadences = false;  // GenerateCadence and ClearCadence
    bool generatesTones = true;  // GenerateFrequency and ClearFrequencies
    std::vector<KGeneratorCall> calls;

    void SendDtmf(const KChannelRef&, char digit, bool& timerWanted) override {
        // Refusals come before Note here and in the methods below, so a refused call leaves no
        // entry in calls.
        if (!sendsDigits)
            Refuse("SendDtmf");
        Note(std::string("digit ") + digit);
        // When false, the behaviour arms no digit timer, and the string moves on only if the test
        // reports the end of the digit itself.
        timerWanted = asksDigitTimer;
    }
    void SendDtmfBuffer(const KChannelRef&, const char* digits, uint32_t length) override {
        if (!takesStrings)
            Refuse("SendDtmfBuffer");
        Note("string " + std::string(digits, length));
    }
    void SendDtmfBuffer(const KChannelRef&, const rozozi::kstring& digits, uint32_t tone,
                        uint32_t pause) override {
        if (!takesStrings)
            Refuse("SendDtmfBuffer");
        // The times tell the two overloads apart: "string 12 100/50" came with given times,
        // "string 12" without.
        Note("string " + std::string(digits.c_str()) + " " + std::to_string(tone) + "/" +
             std::to_string(pause));
    }
    void GenerateCadence(const KChannelRef&, const uint32_t* times, uint32_t count,
                         uint32_t) override {
        if (!playsCadences)
            Refuse("GenerateCadence");
        // Times of 400 and 200 are noted as "cadence 400 200", an empty list as "cadence" alone.
        std::string text = "cadence";
        for (uint32_t i = 0; i < count; ++i)
            text += " " + std::to_string(times[i]);
        Note(text);
    }
    void ClearCadence(const KChannelRef&) override {
        if (!playsCadences)
            Refuse("ClearCadence");
        Note("clear cadence");
    }
    void GenerateFrequency(const KChannelRef&, KGeneratingFrequency::Frequency tone,
                           uint32_t) override {
        if (!generatesTones)
            Refuse("GenerateFrequency");
        // The software cadence appears as "tone 8" alternating with "silence".
        Note("tone " + std::to_string(tone));
    }
    void ClearFrequencies(const KChannelRef&) override {
        if (!generatesTones)
            Refuse("ClearFrequencies");
        Note("silence");
    }

    // The calls without their times, for tests that care only about the order.
    std::vector<std::string> What() const {
        std::vector<std::string> out;
        for (const KGeneratorCall& call : calls)
            out.push_back(call.what);
        return out;
    }

private:
    void Note(const std::string& what) { calls.push_back({what, timers.Now()}); }
    const KManualTimers& timers;
};

// A channel that owns the four behaviours, as the mixer channels do.
class KTestChannel : public KBehaviorChannel, public std::enable_shared_from_this<KTestChannel> {
public:
    KTestChannel(KDspHandler* generatorHandler, KChannelPlace where)
        : place(std::move(where)), generator(generatorHandler) {}

    KChannelPlace place;
    bool stopping = false;
    uint32_t mixerCapacity = 4;
    int mixerAnswer = 0;
    std::vector<std::string> journal;        // call control the behaviours drove
    mutable std::vector<std::string> lines;  // channel log, "<level> <text>"
    // A test can report the seize result from here, so that SyncSeize finds it without waiting, or
    // throw to reach its clean-up.
    std::function<void()> onSeize;           // run inside InternalSeize

    // The behaviours take the channel while it is still being built, which works because their
    // constructors only store the reference. Declared after place, journal and lines, they are
    // destroyed before them.
    KDtmfBehavior dtmf{*this};
    KSeizeBehavior seize{*this};
    KDoubleAnswerBehavior doubleAnswer{*this};
    KCadenceBehavior cadence{*this};

    KChannelPlace Place() const override { return place; }
    KDspHandler& DspHandler(unsigned feature) override {
        // A channel without a generator raises the same exception type that the behaviours catch
        // for a missing ability.
        if (!generator)
            throw KNotImplementedException("DSP Feature: %d", static_cast<int>(feature));
        return *generator;
    }
    KChannelRef Ref() override { return handlerChannel.Ref(); }
    std::unique_ptr<KChannelLocator> Locate() override {
        // The weak reference is empty unless a shared_ptr owns the channel; timers would then fire
        // without reaching it.
        return std::make_unique<Locator>(weak_from_this());
    }
    void vLog(KLogLevel level, const char* fmt, va_list args) const override {
        char text[512];
        vsnprintf(text, sizeof(text), fmt, args);
        lines.push_back(std::to_string(level) + " " + text);
    }
    bool IsApiStopping() const override { return stopping; }
    void InternalSeize(const char* params) override {
        // The text is appended as it is, so tests must pass a non-null string to Seize and
        // SyncSeize.
        journal.push_back(std::string("seize ") + params);
        if (onSeize)
            onSeize();
    }
    void OnCallBegin(KCallStatus status) override {
        journal.push_back("call begin " + std::to_string(status));
    }
    void RaiseEvent(int32_t code, int32_t addInfo) override {
        journal.push_back("event " + std::to_string(code) + " " + std::to_string(addInfo));
    }
    int Connect(KConnectParams*) override {
        journal.push_back("connect");
        return 0;
    }
    int Disconnect(KDisconnectParams* params) override {
        journal.push_back(std::string("disconnect ") +
                          (params ? params->GetR2Type().c_str() : "-"));
        return 0;
    }
    void HandleDtmfSent() override {
        // Dialling "12" digit by digit journals "dtmf finished" at the second digit's end, when
        // OnDtmfSent has nothing left to send.
        if (dtmf.OnDtmfSent())
            journal.push_back("dtmf finished");
    }
    void SetFxoDialling(bool on) override { journal.push_back(on ? "dialling" : "not dialling"); }
    int MixerOnSendDtmf() override { return mixerAnswer; }
    uint32_t MixerCapacity() override { return mixerCapacity; }
    void SendMappedCommand(int apiCommand) override {
        // On a board device the double answer shows up as "board command 5" and then "board
        // command 6".
        journal.push_back("board command " + std::to_string(apiCommand));
    }
    void SetHook(KHook::Options option) override {
        journal.push_back(std::string("hook ") + KHook::NameOf(option));
    }
    KDtmfBehavior& GetDtmfBehavior() override { return dtmf; }
    KCadenceBehavior* GetCadenceBehavior() override { return &cadence; }
    KDoubleAnswerBehavior* GetDoubleAnswerBehavior() override { return &doubleAnswer; }

private:
    class Locator : public KChannelLocator {
    public:
        explicit Locator(std::weak_ptr<KTestChannel> target) : channel(std::move(target)) {}
        bool Visit(const std::function<void(KBehaviorChannel&)>& action) override {
            // The shared_ptr is held during the action, so the channel cannot be freed in the
            // middle of a step.
            std::shared_ptr<KTestChannel> now = channel.lock();
            if (!now)
                return false;
            action(*now);
            return true;
        }

    private:
        std::weak_ptr<KTestChannel> channel;
    };

    // Not owned: the test keeps the handler alive as long as the channel uses it.
    KDspHandler* generator;
    // The reference the behaviours hand to the generator, which does not look at it.
    KHandlerTestChannel handlerChannel;
};

// A targeted-settings section loaded from a text and installed as the
// process's section for the test's life.
template <typename Section>
class KInstalledSection {
public:
    explicit KInstalledSection(const char* yaml) {
        config::KConfigReloader::Reload(section, false, YAML::Load(yaml));
        // Installed only after loading, so text that fails to parse leaves the process's section
        // as it was.
        config::KConfig<Section>::object = &section;
    }
    // Sets the section to null instead of restoring an earlier one, so two installations of the
    // same section type must not overlap.
    ~KInstalledSection() { config::KConfig<Section>::object = nullptr; }

private:
    Section section;
};

}  // namespace vx9test
