/*
 * Narrows the general VoIP channel to plain call control by overriding its virtual methods in
 * three ways. The call commands and the basic call indications have real bodies in the .cpp file,
 * the other commands answer ksNotAvailable, and the other indications have empty bodies. Calls
 * made through a base pointer therefore end here as well. A virtual method added to a base class
 * stays active on this channel until it is overridden here too.
 */
#pragma once
// A channel that joins two calls of the system: a SIP call leg of the
// gateway's interconnection pool. It offers bare call control only and
// reports only the bare call events: the in-call features and the SIP
// details of a SIP call are not available on it.

#include "VX9/Channels/KVoIPChannel.h"

// The class adds no data of its own; call status and locking come from the base classes.
class KInterconnectionChannel : public KVoIPChannel {
public:
    // KMixerChannel groups ksigInterconnection with ksigSIP as media server signalling, so tests
    // on the signalling value there cover this channel too.
    explicit KInterconnectionChannel(KChannelGroup* group)
        : KVoIPChannel(group, ksigInterconnection, "Interconnection") {}

    // ---- Call control: only the addresses are taken, the answers carry
    // no SIP details, and every media offers the interconnection codec alone.
    int32_t MakeCall(KMakeCallParams* params) override;
    // Valid only while the status is kcsIncoming. An optional sip_status_code must lie between 101
    // and 199.
    int32_t PreConnect(KPreConnectParams* params) override;
    // Reads no parameters, so null is accepted; like PreConnect it needs an incoming call.
    int32_t Connect(KConnectParams* params) override;
    // Can also end the call: a sip_prov_resp of 0 to 6, or of 300 to 699, sends a disconnect
    // instead of a ringback.
    int32_t RingBack(KRingBackParams* params) override;
    // Accepted in each state but kcsFree, and its parameters are not read.
    int32_t Disconnect(KDisconnectParams* params) override;

    // ---- Not available on this channel.
    int32_t Lock(int32_t) override { return ksNotAvailable; }
    // Neither command reaches the base, so the lock that MakeCall tests through OutgoingLocked
    // cannot be set or lifted with them.
    int32_t Unlock(int32_t) override { return ksNotAvailable; }
    int32_t HmpDetection(bool) override { return ksNotAvailable; }
    int32_t StartFaxTx(rozozi::kstring) override { return ksNotAvailable; }
    int32_t StartFaxRx(rozozi::kstring) override { return ksNotAvailable; }
    int32_t StopFaxTx() override { return ksNotAvailable; }
    int32_t StopFaxRx() override { return ksNotAvailable; }
    int32_t AddFaxFile(rozozi::kstring) override { return ksNotAvailable; }
    // ksNotAvailable is also what KMixerChannel returns when a DSP handler throws
    // KNotImplementedException, so callers can treat both cases alike.
    int EnableCallProgress(bool) override { return ksNotAvailable; }
    int EnableCallAnswerInfo(bool) override { return ksNotAvailable; }
    int EnableAudioEvents(bool) override { return ksNotAvailable; }
    int EnablePulseDetection(bool) override { return ksNotAvailable; }
    int EnableDtmfSuppression(bool) override { return ksNotAvailable; }
    // The flag is not looked at: switching a feature off is refused just like switching it on.
    int EnableAGC(KFeatureLocation::Location, bool) override { return ksNotAvailable; }
    int SetVolume(KFeatureLocation::Location, int) override { return ksNotAvailable; }
    int Mute(KFeatureLocation::Location, bool) override { return ksNotAvailable; }
    int SendBeep() override { return ksNotAvailable; }
    int EnableEchoCanceller(bool) override { return ksNotAvailable; }
    int Cadence(bool, KCadenceParams*) override { return ksNotAvailable; }
    int DoubleAnswer() override { return ksNotAvailable; }
    // The unnamed pointer parameters here and below are never read, so null makes no difference.
    int32_t SendInfoData(const void*) override { return ksNotAvailable; }
    int32_t SendInfo(KSipInfoParams*) override { return ksNotAvailable; }
    int32_t Message(KSipMessageParams*) override { return ksNotAvailable; }
    int32_t AcceptTransferCall() override { return ksNotAvailable; }
    int32_t AttendedTransferCall(KAttendedTransferParams*) override { return ksNotAvailable; }
    int32_t UnattendedTransferCall(KUnattendedTransferParams*) override { return ksNotAvailable; }
    int32_t CallHoldStart() override { return ksNotAvailable; }
    int32_t CallHoldStop() override { return ksNotAvailable; }
    int32_t SwitchToT38(KSwitchToT38Params*) override { return ksNotAvailable; }
    // IndSwitchToT38 has an empty body below, so it raises no event that the application could
    // answer with this.
    int32_t SwitchToT38Response(KSwitchToT38ResponseParams*) override { return ksNotAvailable; }
    int32_t SdpUpdate() override { return ksNotAvailable; }
    int32_t SdpUpdatedResponse(KSdpUpdatedResponseParams*) override { return ksNotAvailable; }
    int32_t SendDtmf(const char*) override { return ksNotAvailable; }
    int32_t DialDtmf(const char*) override { return ksNotAvailable; }
    int32_t SipDialDtmf(KSipDialDtmfParams*) override { return ksNotAvailable; }
    int32_t SendSipDtmf(char) override { return ksNotAvailable; }
    int32_t SendHeaderExtensions(KSendHeaderExtensionsParams*) override { return ksNotAvailable; }
    // Returns nothing, so it cannot refuse as the commands do; the message is dropped and left
    // unchanged.
    void StunMessage(voip::KVoipStunMessageMsg&) override {}

    // ---- The bare call events.
    void IndNewCall(const voip::KVoIPSeizeEventMsg& call) override;
    // None of the three arguments is used, and the transport reference is not written.
    void IndConnect(unsigned long sessionExpires, voip::KVoIPAudioTransportType& transport,
                    const KCodecs& codecs) override;
    // Becomes the event kvceSipProgressIndicator without parameters.
    void IndProgressIndicator(voip::KVoIPAudioTransportType& transport,
                              const KCodecs& codecs) override;
    // Of all these arguments only the cause reaches the base's implementation.
    void IndCallFail(int cause, unsigned short q850Cause, rozozi::kstring contact,
                     const std::vector<unsigned char>& sipI, rozozi::kstring contentTypeParams,
                     const std::vector<voip::KVoIPDiversion>& diversions) override;
    // contentTypeParams is passed by reference but keeps the caller's value, because the base gets
    // a local string instead.
    void IndBye(unsigned short q850Cause, const std::vector<unsigned char>& sipI,
                rozozi::kstring& contentTypeParams) override;

    // ---- Indications of the features it does not have: nothing happens.
    void IndFaxChannelFree(KFaxResult) override {}
    // The empty bodies matter: without them the base's versions would run and could act on
    // features this channel refuses.
    void IndHoldStart() override {}
    void IndHoldStop() override {}
    void IndSipDtmfDetected(char) override {}
    void IndSipInfoData(rozozi::kstring) override {}
    // The message is a non-const reference; the caller gets it back as it was.
    void IndInfo(voip::KVoIPInfoEventMsg&) override {}
    void IndMessage(rozozi::kstring, rozozi::kstring) override {}
    void IndAttendedTransfer(bool) override {}
    void IndUnattendedTransfer(bool) override {}
    void IndTransferReceived(rozozi::kstring, rozozi::kstring, rozozi::kstring, unsigned short,
                             bool) override {}
    void IndTransferResult(bool) override {}
    // Kept silent together with the result indication, matching the two T.38 commands refused
    // above.
    void IndSwitchToT38() override {}
    void IndSwitchToT38Result(bool, bool) override {}
    void IndSdpUpdated(bool) override {}
    void IndSdpUpdateResult(bool) override {}
    void IndFaxRemoteInfo(rozozi::kstring) override {}
    void IndFaxPageConfirmation() override {}
    void IndFaxFileSent(rozozi::kstring) override {}
};
