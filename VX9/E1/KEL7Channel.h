#pragma once
// The EL7 line signalling of a CAS timeslot. Received: 0001 idle, 0100
// internal ring, 0011 external ring, 0010 seizure confirmed, 0111 far-end
// clear, 0101 blocked by the far end. Sent: 0001 on hook, 0010 off hook,
// 0101 blocked. An outgoing seizure waits for the far end's confirmation.

#include "VX9/E1/KTableCASChannel.h"

class KEL7Fsm : public KCASFsm {
public:
    enum States : unsigned char {
        OnHook,
        InternalRing,
        ExternalRing,
        OffHook,
        Dialing,
        Connected,
        Flashing,
        RemoteBlock,
        LocalBlock,
        BothBlock,
        Fail,
        StateCount
    };
    enum Events : unsigned char {
        Abcd0001,
        Abcd0100,
        Abcd0011,
        Abcd0010,
        Abcd0111,
        Abcd0101,
        AbcdInvalid,
        TOSeizeConfirm,
        TOFlash,
        OnDtmfSent,
        OnFail,
        OnLinkRelease,
        CPConnect,
        CmSeize,
        CmConnect,
        CmDisconnect,
        CmFlash,
        CmBlock,
        CmUnblock,
        CmReset,
        EventCount
    };
    // Timer 0 waits for the seizure's confirmation, timer 1 is the flash.
    enum Timers : unsigned char { SeizeConfirm, FlashTimer };
    explicit KEL7Fsm(KTableCASChannel& owner);

private:
    void OnSeizureStart();
    void OnSeizeFail();
    void WaitingConnect();
    bool ifChanNOTFail();
};

class KEL7Channel : public KTableCASChannelOf<KEL7Fsm> {
public:
    static constexpr uint8_t LineIdle = 0x1;          // 0001
    static constexpr uint8_t LineInternalRing = 0x4;  // 0100
    static constexpr uint8_t LineExternalRing = 0x3;  // 0011
    static constexpr uint8_t LineSeizeConfirm = 0x2;  // 0010, also our off hook
    static constexpr uint8_t LineFarEndClear = 0x7;   // 0111
    static constexpr uint8_t LineBlocked = 0x5;       // 0101
    // The seize failure of an unconfirmed seizure.
    static constexpr int32_t NoDialTone = 7;

    explicit KEL7Channel(KChannelGroup* group);

    // Only the no-answer signal of the call analysis concerns the line.
    bool IsCallProgressDependent(KCPDependenceType type) override { return type == 2; }
    void OnCallProgress(uint32_t code, int32_t addInfo) override;
    void SoftTickTimer(uint32_t tick) override;
    // Keeps the cause, which tells a far end's block from other failures.
    void NotifyChannelFail(int32_t cause) override;
    // Failed (call status 4) for another cause than the far end's block.
    bool IsFailedOtherwise() const;

protected:
    bool MayCall() const override { return machine.GetState() == KEL7Fsm::OnHook; }

private:
    int32_t failCause = 0;
};
