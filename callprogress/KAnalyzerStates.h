/*
 * Gives each analyser state its own kind, name and limits on top of KAnalyzerState, overriding
 * only the hooks its judgement needs. The limits from ToneDuration and ToneTolerance feed
 * ValidateTone, whose third argument is a plain switch in the voice and silence states and is
 * ignored by fax. States reach each other through the raw owner pointer, so the owner must outlive
 * their use. The objects are activated again and again; a field that tracks one activation has to
 * be renewed in SetActive.
 */
#pragma once
// The eleven states of the answer analyser: which segment each waits for,
// the durations and tolerances it checks, where it goes next and what it
// reports.

#include <cstdint>

#include "callprogress/Config/CallAnalyzerConfig.h"
#include "callprogress/KAnalyzerState.h"

class KAS_Idle : public KAnalyzerState {
public:
    explicit KAS_Idle(KCallAnalyzer* owner) : KAnalyzerState(owner, kasIdle) {}
    const char* Name() const override { return "Idle"; }
    void TestTone(int code, int time) override;
    void TestState(KAnalyzerCallStates state, bool entry) override;

    // Pre-voice asks this on a connected outgoing call and leaves when Idle is no longer armed.
    bool Armed() const { return answering; }
};

// Times a 600 Hz tone and remembers whether it was valid across the silence after it. A valid tone
// leads to the collect call on incoming calls and to the message box report on outgoing ones.
class KAS_600HzGeneric : public KAnalyzerState {
public:
    explicit KAS_600HzGeneric(KCallAnalyzer* owner) : KAnalyzerState(owner, kas600HzGeneric) {}
    const char* Name() const override { return "600Hz G"; }
    void TestTone(int code, int time) override;
    uint32_t ToneDuration() const override;
    uint32_t ToneTolerance() const override;
    // A segment shorter than this is a glitch.
    virtual uint32_t FilterTolerance() const;

private:
    bool Check(uint32_t time);
    // A short glitch goes back to the state that started this one.
    void Glitch(int code, uint32_t time);
    void Incoming(int code, uint32_t time);
    void Outgoing(int code, uint32_t time);
};

// Has no TestTone, so it judges no segment itself. The 600 Hz state activates it, calls Action and
// then clears the call.
class KAS_1000HzCellularMessageBox : public KAnalyzerState {
public:
    explicit KAS_1000HzCellularMessageBox(KCallAnalyzer* owner)
        : KAnalyzerState(owner, kas1000HzCellularMessageBox) {}
    const char* Name() const override { return "1000Hz CellBox"; }
    void Action() override;
    uint32_t ToneDuration() const override;
    uint32_t ToneTolerance() const override;
};

// Reports either after one full 1000 Hz tone or after a short tone confirmed by the custom collect
// state, which hands control back here.
class KAS_1000HzCollectCall : public KAnalyzerState {
public:
    explicit KAS_1000HzCollectCall(KCallAnalyzer* owner)
        : KAnalyzerState(owner, kas1000HzCollectCall) {}
    const char* Name() const override { return "1000Hz CollectCall"; }
    void Action() override;
    void TestTone(int code, int time) override;
    uint32_t ToneDuration() const override;
    uint32_t ToneTolerance() const override;
};

// The middle step of the short sequence. Its kind, seen as `previous` by the collect state, is the
// only record that the step succeeded.
class KAS_CustomCollectCall : public KAnalyzerState {
public:
    explicit KAS_CustomCollectCall(KCallAnalyzer* owner)
        : KAnalyzerState(owner, kasCustomCollectCall) {}
    const char* Name() const override { return "Custom CollectCall"; }
    void TestTone(int code, int time) override;
    uint32_t ToneDuration() const override;
    uint32_t ToneTolerance() const override;
};

// Adds up speech after an outgoing call is connected. Enough of it means a machine when no silence
// test is configured, and otherwise usually leads on to the silence state.
class KAS_VoiceGeneric : public KAnalyzerState {
public:
    explicit KAS_VoiceGeneric(KCallAnalyzer* owner) : KAnalyzerState(owner, kasVoiceGeneric) {}
    const char* Name() const override { return "Voice G"; }
    void Action() override;
    // time + accumulated >= duration, or >= duration / 1.5 when `relaxed`.
    bool ValidateTone(uint32_t time, uint32_t duration, uint32_t relaxed) override;
    void SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state, bool accumulate,
                   int add) override;
    void TestTone(int code, int time) override;
    uint32_t ToneDuration() const override;

    // True while a sound other than voice is running whose length has not yet been checked.
    bool noise = false;

private:
    // False when the noise decided or is still pending.
    bool NoisePending(int code, uint32_t time);
    void CollectTone(int code, uint32_t time);
    void Answered(int code, uint32_t time);
    void TooShort(int code, uint32_t time);
};

// Listens after the voice has been long enough: one long silence points to a person, repeated
// interruptions to a machine. Both the tick and the segment changes can decide.
class KAS_HumanSilence : public KAnalyzerState {
public:
    explicit KAS_HumanSilence(KCallAnalyzer* owner) : KAnalyzerState(owner, kasHumanSilence) {}
    const char* Name() const override { return "Human Silence"; }
    void Action() override;
    // time + accumulated >= duration, or >= duration / 2 when `relaxed`.
    bool ValidateTone(uint32_t time, uint32_t duration, uint32_t relaxed) override;
    void SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state, bool accumulate,
                   int add) override;
    void TickTest(int) override;
    void TestTone(int code, int time) override;
    uint32_t ToneDuration() const override;

    bool noise = false;
    bool firstTest = true;
    // Segments counted since activation; a first gap of at most 99 ms followed by voice is left
    // out. The fifth ends the analysis.
    int noiseCount = 0;
    // Matters only for the segment after the first test, where Voice keeps that segment out of
    // `accumulated`. SetActive replaces the initial value with Silence.
    int lastTone = 0xFF;

private:
    void Judge(int code, uint32_t time);
    // False when the noise decided or is still pending.
    bool NoisePending(int code, uint32_t time);
    void CollectTone(int code, uint32_t time);
    // False when the noise decided; `added` tells whether time went into
    // the accumulated silence.
    bool CountNoise(int code, uint32_t time, bool& added);
    void Forced(uint32_t time, bool added);
    // Idle disarmed; then back to Idle keeping the call on a line without
    // answer signal, else the call cleared.
    void Decided();
};

// Times speech heard before the connect and reports it as a carrier message. It judges on ticks,
// segment changes and call state changes, so a message is caught even while it is still running.
class KAS_PreVoice : public KAnalyzerState {
public:
    // The tolerance comes from the creator, not from the settings, and is used as the length of
    // the waiting window.
    KAS_PreVoice(KCallAnalyzer* owner, uint32_t windowTolerance)
        : KAnalyzerState(owner, kasPreVoice), tolerance(windowTolerance) {}
    const char* Name() const override { return "Pre Voice"; }
    void Action() override;
    bool ValidateTone(uint32_t time, uint32_t duration, uint32_t windowTolerance) override;
    void SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state, bool accumulate,
                   int add) override;
    void TickTest(int) override;
    void TestTone(int code, int time) override;
    void TestState(KAnalyzerCallStates state, bool entry) override;
    uint32_t ToneDuration() const override;
    uint32_t ToneTolerance() const override { return tolerance; }

    uint32_t tolerance;
    // The code of the segment now running. The tick judges only while it is Voice.
    int lastTone = 0xEE;
};

class KAS_CustomCellBox : public KAnalyzerState {
public:
    explicit KAS_CustomCellBox(KCallAnalyzer* owner) : KAnalyzerState(owner, kasCustomCellBox) {}
    const char* Name() const override { return "Custom Cell"; }
    void Action() override;
    void SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state, bool accumulate,
                   int add) override;
    void TickTest(int) override;
    void TestTone(int code, int time) override;
    uint32_t ToneDuration() const override { return entry.Duration; }
    uint32_t ToneTolerance() const override { return entry.Tolerance; }

    // A copy of the matching settings entry, chosen at activation, so the limits stay the same
    // while the tone is timed.
    config::CustomCellBox entry;
};

class KAS_GsmErrorTone : public KAnalyzerState {
public:
    explicit KAS_GsmErrorTone(KCallAnalyzer* owner) : KAnalyzerState(owner, kasGsmErrorTone) {}
    const char* Name() const override { return "GSM Error"; }
    void Action() override;
    void SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state, bool accumulate,
                   int add) override;
    void TestTone(int code, int time) override;

    // Takes the values 0, 1, 10 and 11; 10 and 11 mark the steps where a sound other than the
    // expected tone came in between.
    int phase = 0;
};

class KAS_FaxTone : public KAnalyzerState {
public:
    explicit KAS_FaxTone(KCallAnalyzer* owner) : KAnalyzerState(owner, kasFaxTone) {}
    const char* Name() const override { return "FaxTone"; }
    void Action() override;
    // time + accumulated >= duration.
    bool ValidateTone(uint32_t time, uint32_t duration, uint32_t tolerance) override;
    void TestTone(int code, int time) override;
    // Only a lower limit, since ValidateTone here ignores the tolerance.
    uint32_t ToneDuration() const override { return 55; }
};
