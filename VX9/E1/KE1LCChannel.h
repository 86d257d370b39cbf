#pragma once
// The E1LC line signalling of a CAS timeslot: 0001 idle (on hook), 0101
// seized or answered (off hook), 1101 blocked, both ways. Its call control
// runs in the byte-coded machine below; dial tone and answer come from the
// call-progress analysis, the number goes out as DTMF.

#include "VX9/E1/KTableCASChannel.h"

class KE1LCChannel;

class KE1LCFsm : public KCASFsm {
public:
    enum States : unsigned char {
        Idle,
        Ring,
        Seizure,
        Dialing,
        RingIntern,
        Connected,
        Flashing,
        ClearingIn,
        ClearingOut,
        RemoteBlock,
        LocalBlock,
        BothBlock,
        Fail,
        StateCount
    };
    enum Events : unsigned char {
        Ab00,
        Ab01,
        Ab11,
        AbInvalid,
        TOFlash,
        OnFail,
        OnLinkRelease,
        CPSeizeSuccess,
        CPCallSuccess,
        CPCallFail,
        CmSeize,
        CmConnect,
        CmDisconnect,
        CmFlash,
        CmBlock,
        CmUnblock,
        CmReset,
        EventCount
    };
    explicit KE1LCFsm(KTableCASChannel& owner);

private:
    void OnSeizureStart();
    void OnRing();
    bool ifDisconnectConfirm();
};

class KE1LCChannel : public KTableCASChannelOf<KE1LCFsm> {
public:
    static constexpr uint8_t LineIdle = 0x1;     // 0001
    static constexpr uint8_t LineSeized = 0x5;   // 0101
    static constexpr uint8_t LineBlocked = 0xD;  // 1101

    explicit KE1LCChannel(KChannelGroup* group);

    void OnCallProgress(uint32_t code, int32_t addInfo) override;
    void SoftTickTimer(uint32_t tick) override;

protected:
    void BeforeFlash() override { EnableCallProgress(); }
};
