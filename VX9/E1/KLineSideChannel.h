#pragma once
// The line side of a CAS timeslot towards a PBX. Only bits A and B count:
// steady AB values are line states (ringing arrives as 00 ring on and 01
// ring off, 11 is the far end's clear, 10 is invalid) and long pulses are
// signals: on B the seizure's acknowledgement (address signalling), then the
// answer (answer supervision). Sent: 0101 on hook, 1101 off hook. Every
// call-control step is traced with "LineSide: ".

#include "VX9/E1/KTableCASChannel.h"

class KLineSideFsm : public KCASFsm {
public:
    enum States : unsigned char {
        OnHook,
        RingMake,
        RingBreak,
        OffHook,
        Dialing,
        Connected,
        Flashing,
        Fail,
        StateCount
    };
    enum Events : unsigned char {
        Ab_00,
        Ab_01,
        Ab_11,
        Ab_Invalid,
        B_Pulse,
        A_Pulse,
        OnDtmfSent,
        OnRelease,
        OnFail,
        TOAbandon,
        TOFlash,
        TORelease,
        CPSeizeSuccess,
        CPConnect,
        CPDisconnect,
        CmSeize,
        CmConnect,
        CmDisconnect,
        CmFlash,
        CmReset,
        EventCount
    };
    // The ringing that stopped, the flash, the release after a disconnect.
    enum Timers : unsigned char { Abandon, FlashTimer, Release };
    explicit KLineSideFsm(KTableCASChannel& owner);

private:
    void OnSeizureStart();
    void OnRing();
    bool ifAddrSignaling();
    bool ifAnswerSupervis();
    bool ifFarEndDiscon();
};

class KLineSideChannel : public KTableCASChannelOf<KLineSideFsm> {
public:
    static constexpr uint8_t LineOnHook = 0x5;   // 0101
    static constexpr uint8_t LineOffHook = 0xD;  // 1101
    static constexpr uint8_t BitsAB = 0xC;
    static constexpr uint8_t BitA = 0x8;
    static constexpr uint8_t BitB = 0x4;

    explicit KLineSideChannel(KChannelGroup* group);

    bool IsCallProgressDependent(KCPDependenceType) override { return true; }
    void OnCASPulseDetected(uint8_t longBits, uint8_t shortBits) override;
    void OnCallProgress(uint32_t code, int32_t addInfo) override;
    void OnPhysicalOk() override;
    void SetChannelResources(const KChannelGroupProfile& profile) override;
    // Takes the process tick itself.
    void SoftTickTimer(uint32_t ignored) override;
    void StartUp() override;
    // Call progress runs from the start-up on: these only open the audio.
    void EnableCallProgress() override;
    void DisableCallProgress() override;
    bool IsLineFree() const override { return (GetReceivedBits() & BitsAB) == BitB; }

    // The rings of the current incoming call, counted from 1.
    int GetRingCount() const { return ringCounter; }

protected:
    friend class KLineSideFsm;
    bool MayCall() const override { return machine.GetState() == KLineSideFsm::OnHook; }
    void Step(const char* what) override { Trace("LineSide: %s", what); }

private:
    int ringCounter = 0;
};
