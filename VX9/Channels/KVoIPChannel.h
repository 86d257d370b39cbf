#pragma once
// A SIP call leg. The SIP device reports what happens to the channel's
// call through the indications below: the gateway's events of the channel
// and the media server's DTMF, fax and STUN messages. Until the channel's
// call control joins, each indication only says in the channel's log that
// it was not carried out.

#include <cstdint>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/Channels/KBasicChannel.h"
#include "VX9/VoIP/Records/KVoIPEventRecords.h"
#include "VX9/VoIP/Records/KVoIPMediaRecords.h"
#include "gw/KGwCodes.h"

class KVoIPChannel : public KBasicChannel<KMixerChannel> {
public:
    using KCodecs = std::vector<voip::KVoIPCodecIndex>;

    explicit KVoIPChannel(KChannelGroup* group) : KBasicChannel(group, ksigSIP, "SIP") {}

    // Sends one DTMF digit out of band on the channel's SIP call; an API
    // result. Without a SIP call leg there is no one to send it to.
    virtual int32_t SendSipDtmf(char digit) {
        Trace("SIP DTMF '%c' not sent: no SIP call", digit);
        return ksNotAvailable;
    }

    // Gateway events of the channel.
    virtual void IndRelease() { NotCarriedOut("IndRelease"); }
    virtual void IndChannelUnavailable() { NotCarriedOut("IndChannelUnavailable"); }
    virtual void IndNewCall(const voip::KVoIPSeizeEventMsg&) { NotCarriedOut("IndNewCall"); }
    virtual void IndConnect(unsigned long, voip::KVoIPAudioTransportType&, const KCodecs&) {
        NotCarriedOut("IndConnect");
    }
    virtual void IndBye(unsigned short, const std::vector<unsigned char>&, rozozi::kstring&) {
        NotCarriedOut("IndBye");
    }
    virtual void IndCallSuccess(int) { NotCarriedOut("IndCallSuccess"); }
    virtual void IndCallFail(int, unsigned short, rozozi::kstring,
                             const std::vector<unsigned char>&, rozozi::kstring,
                             const std::vector<voip::KVoIPDiversion>&) {
        NotCarriedOut("IndCallFail");
    }
    virtual void IndSipInfoData(rozozi::kstring) { NotCarriedOut("IndSipInfoData"); }
    virtual void IndHoldStart() { NotCarriedOut("IndHoldStart"); }
    virtual void IndHoldStop() { NotCarriedOut("IndHoldStop"); }
    virtual void IndSipDtmfDetected(char) { NotCarriedOut("IndSipDtmfDetected"); }
    virtual void IndAttendedTransfer(bool) { NotCarriedOut("IndAttendedTransfer"); }
    virtual void IndUnattendedTransfer(bool) { NotCarriedOut("IndUnattendedTransfer"); }
    virtual void IndTransferReceived(rozozi::kstring, rozozi::kstring, rozozi::kstring,
                                     unsigned short, bool) {
        NotCarriedOut("IndTransferReceived");
    }
    virtual void IndProgressIndicator(voip::KVoIPAudioTransportType&, const KCodecs&) {
        NotCarriedOut("IndProgressIndicator");
    }
    virtual void IndSwitchToT38() { NotCarriedOut("IndSwitchToT38"); }
    virtual void IndSwitchToT38Result(bool, bool) { NotCarriedOut("IndSwitchToT38Result"); }
    virtual void IndSdpUpdated(bool) { NotCarriedOut("IndSdpUpdated"); }
    virtual void IndSdpUpdateResult(bool) { NotCarriedOut("IndSdpUpdateResult"); }
    virtual void IndTransferResult(bool) { NotCarriedOut("IndTransferResult"); }
    virtual void IndMessage(rozozi::kstring, rozozi::kstring) { NotCarriedOut("IndMessage"); }
    virtual void IndTrying() { NotCarriedOut("IndTrying"); }
    virtual void IndInfo(voip::KVoIPInfoEventMsg&) { NotCarriedOut("IndInfo"); }
    virtual void IndMediaStart() { NotCarriedOut("IndMediaStart"); }

    // Media-server messages of the channel (IndFaxChannelFree is the
    // framework's).
    virtual void IndFaxRemoteInfo(rozozi::kstring) { NotCarriedOut("IndFaxRemoteInfo"); }
    virtual void IndFaxPageConfirmation() { NotCarriedOut("IndFaxPageConfirmation"); }
    virtual void IndFaxFileSent(rozozi::kstring) { NotCarriedOut("IndFaxFileSent"); }
    // A STUN packet that reached one of the call's media ports.
    virtual void StunMessage(voip::KVoipStunMessageMsg&) { NotCarriedOut("StunMessage"); }

protected:
    KVoIPChannel(KChannelGroup* group, KSignaling signaling, const char* tech)
        : KBasicChannel(group, signaling, tech) {}

private:
    void NotCarriedOut(const char* indication) const {
        Log(klNotice, "%s not carried out: no SIP call control", indication);
    }
};
