#pragma once
// R2 DTMF on a PCI or USB E1 board: the board runs the R2 line signalling,
// and the number travels as DTMF instead of MFC. The host dials the number
// as DTMF once the seizure succeeds and collects the DTMF digits of an
// incoming call until the link's digit count, the seize time-out after the
// last digit or the application's end of number.

#include <cstdint>

#include "ROzozi/KLogger.h"
#include "VX9/E1/KR2CallRules.h"
#include "VX9/E1/KR2FwBaseChannel.h"

class KUserR2Channel : public KR2FwBaseChannel {
public:
    static KLogger Logger;

    explicit KUserR2Channel(KChannelGroup* group) : KR2FwBaseChannel(group) {}

    void InternalSeize(const char* calling) override;
    KLogger* GetLogger() const override { return &Logger; }
    KSignaling GetSignaling() const override { return ksigR2DTMF; }
    int32_t Connect(KConnectParams* params) override;
    // A dest_addr longer than the 20 digits the channel keeps is refused.
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    void OnCallProgress(uint32_t event, int32_t info) override;
    void SoftTickTimer(uint32_t tick) override;
    void OnDtmfDetected(char digit) override;
    int32_t SendFail(int code) override;
    int32_t EndOfNumber() override;
    void Initialize(KDevice* owner, uint32_t channelNumber) override;
    using KR2FwBaseChannel::Initialize;
    void IndSeizureStart() override;
    void IndSeizeResult(uint8_t* event) override;

    // ---- What tests read
    const char* GetReceivedDigits() const { return receivedDigits; }
    bool IsCollecting() const { return collecting; }

private:
    void IndNewCallEvent();
    void DialPendingNumber();
    bool PastSeizedPhase();

    // Nothing sets it: the seizure carries the default category.
    uint8_t callerCategory = 1;
    bool collecting = false;
    bool dialPending = false;
    bool newCallRaised = false;
    uint32_t lastDigitTick = 0;
    char dialledNumber[KR2CallRules::MaxDigits + 1] = {};
    char receivedDigits[KR2CallRules::MaxDigits + 1] = {};
    uint32_t receivedCount = 0;
};
