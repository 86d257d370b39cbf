#pragma once
// Binds a channel object to its behaviours and to the channel commands: it
// owns the channel's DTMF and seize behaviours (and, for the channel
// classes that have them, its cadence and double-answer behaviours), and
// gives the behaviours, the command handlers, the media-server requests and
// the channel query what they need of the channel. A channel owns one.

#include <memory>

#include "VX9/Channels/Behaviours/KBehaviorChannel.h"
#include "VX9/Channels/Behaviours/KCadenceBehavior.h"
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Behaviours/KDtmfBehavior.h"
#include "VX9/Channels/Behaviours/KSeizeBehavior.h"
#include "VX9/Channels/Commands/KChannelQuery.h"
#include "VX9/Channels/Commands/KCommandChannel.h"
#include "VX9/vx9api.h"

class KChannel;
class KDevice;

class KChannelBinding : public KBehaviorChannel, public KCommandChannel, public KQueriedChannel {
public:
    explicit KChannelBinding(KChannel& owner);
    ~KChannelBinding() override;
    KChannelBinding(const KChannelBinding&) = delete;
    KChannelBinding& operator=(const KChannelBinding&) = delete;

    // The channel classes that play cadences and refuse collect calls.
    void CreateMixerBehaviors();

    // Writes the channel command handlers into the device type's rows.
    static void BindCommands(KDevice& device);
    // The handler of every channel command row: the command's own handler on
    // the addressed channel.
    static int RouteCommand(KChannelRef* channel, VX9_COMMAND* command, VX9_CMD_DEF* row);
    // The library's lookup of the channel query: the device manager's device
    // and its channel list.
    static std::unique_ptr<KQueryTarget> FindQueried(uint32_t device, uint32_t channel);

    // A software digit has ended: true when the whole string has been sent
    // (the FXO dialling flag is then down).
    bool DtmfSent();
    bool IsFxoDialling() const { return fxoDialling.load(); }

    // ---- KBehaviorChannel
    KChannelPlace Place() const override;
    KDspHandler& DspHandler(unsigned feature) override;
    KChannelRef Ref() override;
    std::unique_ptr<KChannelLocator> Locate() override;
    void vLog(KLogLevel level, const char* fmt, va_list args) const override;
    bool IsApiStopping() const override;
    void InternalSeize(const char* params) override;
    void OnCallBegin(KCallStatus status) override;
    void RaiseEvent(int32_t code, int32_t addInfo) override;
    int Connect(KConnectParams* params) override;
    int Disconnect(KDisconnectParams* params) override;
    void HandleDtmfSent() override;
    void SetFxoDialling(bool on) override;
    int MixerOnSendDtmf() override;
    uint32_t MixerCapacity() override;
    void SendMappedCommand(int apiCommand) override;
    void SetHook(KHook::Options option) override;
    KCadenceBehavior* GetCadenceBehavior() override { return cadence.get(); }
    KDoubleAnswerBehavior* GetDoubleAnswerBehavior() override { return doubleAnswer.get(); }

    // ---- KCommandChannel
    uint32_t GetDeviceSerial() const override;
    uint32_t GetNumber() const override;
    KDtmfBehavior& GetDtmfBehavior() override { return dtmf; }
    KSeizeBehavior& GetSeizeBehavior() override { return seize; }
    int MakeCall(KMakeCallParams* params) override;
    int PreConnect(KPreConnectParams* params) override;
    int RingBack(KRingBackParams* params) override;
    int Flash() override;
    int Lock(int32_t command) override;
    int Unlock(int32_t command) override;
    void StartTimer(uint32_t ms) override;
    void SetDestinationAddress(const rozozi::kstring& address) override;
    void SetOriginAddress(const rozozi::kstring& address) override;
    void ClearCallStats() override;
    void SetEnabledFeature(uint32_t bit, bool on) override;
    void SetFaxTransmission(bool on) override;
    void SetFaxReception(bool on) override;
    int HmpDetection(bool enable) override;
    int StartFaxTx(const rozozi::kstring& params) override;
    int StartFaxRx(const rozozi::kstring& params) override;
    int StopFaxTx() override;
    int StopFaxRx() override;
    int AddFaxFile(const rozozi::kstring& params) override;

    // ---- KQueriedChannel
    bool IsRecording() const override;
    rozozi::kstring GetDestinationAddress() const override;
    rozozi::kstring GetOriginAddress() const override;
    KCallStatus GetCurrentCallStatus() const override;
    uint32_t GetCallStartTick() const override;
    uint64_t GetTotalCallTime() const override;
    uint32_t GetStatistic(unsigned index) const override;
    bool IsPlayingCadence() const override;

private:
    KChannel& channel;
    std::atomic<bool> fxoDialling{false};
    KDtmfBehavior dtmf{*this};
    KSeizeBehavior seize{*this};
    std::unique_ptr<KCadenceBehavior> cadence;
    std::unique_ptr<KDoubleAnswerBehavior> doubleAnswer;
};
