#pragma once
// R2 whose line and register signals the application handles, with a
// pairing of two channels: channel I carries the incoming side of a call,
// its forward channel O the outgoing side. The library copies the line bits
// of one to the other, follows the register exchange passing through the
// pair (called and calling number, categories), raises the call events of
// both sides and switches their audio on at the right moments.

#include <cstddef>
#include <cstdint>

#include "ROzozi/KThreadMutex.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KOpenCASChannel.h"

class KOpenR2Channel : public KOpenCASChannel {
public:
    // Where the register exchange of the incoming side stands.
    enum KRegisterState : int32_t {
        krsCalledNumber = 0,
        krsCallingNumber = 1,
        krsFirstCategoryA = 2,
        krsSecondCategoryA = 3,
        krsConditionB = 4,
        krsFinished = 5,
    };
    static const char MfcStateNames[6][30];
    // How far the clearing of a call has come.
    enum KReleasePhase : int32_t {
        krpIncoming = 0,      // an incoming call, or a cleared phase
        krpOutgoing = 1,      // after the call began on the outgoing side
        krpAcknowledged = 2,  // the far end's first AB 11 on the outgoing side
    };
    static constexpr size_t MaxDigits = 20;
    // Line changes this soon after the devices were added are the boards'
    // start-up noise.
    static constexpr uint32_t StartupBlindMs = 999;
    static constexpr int CmSetForwardChannel = 10;
    static KLogger OpenR2Logger;

    explicit KOpenR2Channel(KChannelGroup* group);

    KLogger* GetLogger() const override { return &OpenR2Logger; }
    int32_t MakeCall(KMakeCallParams*) override { return ksNotAvailable; }
    int32_t Connect(KConnectParams*) override { return ksNotAvailable; }
    int32_t Disconnect(KDisconnectParams*) override { return ksNotAvailable; }
    void StartUp() override;
    void StartUpDelayed() override;
    void OnCallBegin(KCallStatus status) override;
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;
    void OnLineReceived(uint8_t bits) override;
    void OnMfcReceived(uint8_t signal) override;

    void ResetCall();
    // The outgoing side answered.
    void InternalOnConnect();
    // The condition (group B) signal ended the register exchange.
    void IndSetCategB(uint8_t signal);

    // Pairs this channel (I) with target (O); both line states are asked for.
    int32_t SetForwardChannel(const KChannelId& target);
    int32_t ClearForwardChannel();
    // CM_SET_FORWARD_CHANNEL: i32 device, i32 channel; no block or device
    // -1 unpairs.
    static int CmdSetForwardChannel(const KChannelRef& channel, VX9_COMMAND* command);
    // The rows of the CAS commands and of CM_SET_FORWARD_CHANNEL.
    static void BindCommands(KDevice& device);
    // The passive-recording board's pairing of the two directions.
    static void PairForward(const KChannelRef& channel, const KChannelRef& forward);

    // ---- What tests and queries read
    KChannelId GetForwardChannel() const;
    KChannelId GetBackwardChannel() const;
    KRegisterState GetRegisterState() const { return registerState; }
    KReleasePhase GetReleasePhase() const { return releasePhase; }
    const char* GetCalledNumber() const { return calledNumber; }
    const char* GetCallingNumber() const { return callingNumber; }
    uint8_t GetCategoryA() const { return categoryA; }
    uint8_t GetCategoryB() const { return categoryB; }

private:
    class KPartner;
    // The paired channel of an id as an Open R2 channel; null when empty or
    // of another class.
    static KOpenR2Channel* AsOpenR2(const KChannelRef& ref);
    void SetBackward(const KChannelId& channel);
    void SetState(KRegisterState state);
    void SetStatus(KCallStatus status);
    void ReleaseIdle();
    void FailCall();
    void ReleaseWhenBothIdle();
    void TrackRegister(uint8_t signal);
    void FollowBackwardSignal(uint8_t signal);
    uint32_t LinkNumber() const;
    static void Append(char* digits, char*& position, uint8_t signal);

    char* calledPosition;
    char* callingPosition;
    KChannelId forwardChannel;
    KChannelId backwardChannel;
    mutable rozozi::KThreadMutex lock;
    KRegisterState registerState = krsFinished;
    KReleasePhase releasePhase = krpIncoming;
    char calledNumber[MaxDigits + 1] = {};
    char callingNumber[MaxDigits + 1] = {};
    uint8_t categoryA = 0;
    uint8_t categoryB = 0;
};
