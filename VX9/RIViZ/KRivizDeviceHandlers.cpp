#include "VX9/RIViZ/KRivizDevice.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/KCASChannel.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KPlainFXSChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Devices/KDeviceManager.h"
#include "VX9/E1/KE1Channel.h"
#include "VX9/Handlers/KRing.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/KLinkChannels.h"
#include "VX9/RIViZ/KRivizDspEventHandler.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "callprogress/KFreqDetectedData.h"

// The device's reactions to the module's events, one at a time in the
// session's thread. Each turns the module's report into one operation of
// the link or channel it addresses; a bad address or a short payload
// throws, and the session logs it and goes on with the next event.

namespace {

// The link the envelope's group names; a link the module does not have is
// refused before anything is routed.
int CheckedLink(const KLinkSet& links, const comm::KEnvelope& envelope) {
    (void)links[envelope.group];  // throws for a link the module lacks
    return static_cast<int>(envelope.group);
}

template <typename T>
T Read(comm::KEnvelope& envelope) {
    rozozi::KPlainData<T> plain;
    envelope.GetPayload(plain);
    return plain.value;
}

template <typename Record>
Record ReadRecord(comm::KEnvelope& envelope) {
    Record record;
    envelope.GetPayload(record);
    return record;
}

// The channel of a kind group addressed by the envelope's id.
KChannelRef KindChannel(KChannelGroup* group, const char* kind, comm::KEnvelope& envelope) {
    if (!group)
        throw KBaseException("No %s channels on this module (id=%u)", kind, envelope.id);
    return group->GetChannel(envelope.id);
}

// The channel of a link addressed by the envelope: group the link, id the
// channel's index in the link's channel group.
KChannelRef LinkChannel(KLinkSet& links, const comm::KEnvelope& envelope) {
    KLinkChannels* channels = links[envelope.group].GetChannelGroup();
    if (!channels || !channels->Group())
        throw KBaseException("Link %u has no channels (id=%u)", envelope.group, envelope.id);
    return channels->Group()->GetChannel(envelope.id);
}

void PhysicalState(const KChannelRef& channel, bool failed, int32_t cause) {
    if (failed) {
        channel->HandlePhysicalFail(cause);
        return;
    }
    channel->Trace("Physical ok");
    channel->OnPhysicalOk();
}

void PhysicalFailure(KChannelGroup* group, const char* kind, comm::KEnvelope& envelope) {
    const auto report = ReadRecord<KRiviz::KPhysicalFailure>(envelope);
    PhysicalState(KindChannel(group, kind, envelope), report.failed != 0,
                  static_cast<int32_t>(report.cause));
}

constexpr uint32_t kClockNoticeDelayMs = 5000;
constexpr uint16_t kClockNoticeCode = 3;

void DelayedClockAdjustmentTimerCallback(void* data) {
    std::unique_ptr<comm::KEnvelope> notice(static_cast<comm::KEnvelope*>(data));
    KRivizDevice::ClockNoticeSink(*notice);
}

}  // namespace

KRivizDevice::KMediaSink KRivizDevice::ClockNoticeSink = [](const comm::KEnvelope& envelope) {
    if (!ZAruConnection::Connection().Client().GetChannel().Send(envelope))
        throw KBaseException("Hmp Connection was closed");
};

KChannelRef KRivizDevice::GetLinkChannel(const comm::KEnvelope& envelope) {
    return LinkChannel(links, envelope);
}

// ---- Links ---------------------------------------------------------------------

void KRivizDevice::LinkStatusHdlr(comm::KEnvelope& envelope) {
    const auto status = ReadRecord<KRiviz::KLinkStatusMsg>(envelope);
    links[envelope.group].OnLinkAlarm(static_cast<KE1Status>(status.status));
}

void KRivizDevice::LinkErrorsHdlr(comm::KEnvelope& envelope) {
    const auto errors = ReadRecord<KRiviz::KLinkErrorsMsg>(envelope);
    links[envelope.group].OnErrorCountersReceived(errors.counters);
}

void KRivizDevice::LinkActivatedHdlr(comm::KEnvelope& envelope) {
    links[envelope.group].OnLinkActivated();
}

void KRivizDevice::LinkDeactivatedHdlr(comm::KEnvelope& envelope) {
    links[envelope.group].OnLinkDeactivated();
}

void KRivizDevice::LinkByPassCircuitHdlr(comm::KEnvelope& envelope) {
    if (envelope.id > 3)
        return;
    bypassPresent[envelope.id / 2] = envelope.code != KRiviz::Evt::LINK_BYPASS_NOT_PRESENT;
    if (auto* manager = dynamic_cast<KDeviceManager*>(DeviceManager))
        manager->SevranoRevaluation();
}

// The media server learns the clock the module follows 5 s after the
// module reports it; every report has its own timer.
void KRivizDevice::SyncReferenceHdlr(comm::KEnvelope& envelope) {
    uint32_t mode = 0;
    switch (envelope.code) {
        case KRiviz::Evt::LINE_SYNC_MODE:
            mode = 6;
            break;
        case KRiviz::Evt::HOLDOVER_MODE:
            mode = 5;
            break;
        case KRiviz::Evt::FREERUN_MODE:
            mode = 2;
            break;
        default:
            throw KBaseException("Not a clock mode event (code=%u)", envelope.code);
    }
    auto notice = std::make_unique<comm::KEnvelope>(KRiviz::ControlModule, kClockNoticeCode,
                                                    static_cast<uint32_t>(GetSerial()), mode,
                                                    rozozi::KEmptyData());
    TimerManager::instance()->startTimer(kClockNoticeDelayMs, notice.release(),
                                         &DelayedClockAdjustmentTimerCallback);
}

// ---- HDLC and line signalling: their channel and HDLC paths come with the
// signalling subsystems.

void KRivizDevice::CasLineStateHdlr(comm::KEnvelope& envelope) {
    const auto bits = Read<unsigned char>(envelope);
    KTChannelRef<KCASChannel>(LinkChannel(links, envelope))->HandleLineStateChange(bits);
}

// A received frame, whole or in parts, goes to the HDLC manager, which
// strips the module's check bytes, reassembles and hands the frame to the
// link's owner (ISDN, SS7 or the application).
void KRivizDevice::HdlcDataRecvHdlr(comm::KEnvelope& envelope) {
    const int link = CheckedLink(links, envelope);
    rozozi::KBufferHolder frame;
    envelope.GetPayload(frame);
    KHDLCManager::Instance().HdlcPartialData(this, link, KRiviz::KHdlcBuffer::CompleteFrame,
                                             frame.GetData(), frame.GetSize());
}

void KRivizDevice::HdlcDataConfHdlr(comm::KEnvelope& envelope) {
    const int link = CheckedLink(links, envelope);
    // The manager reads a confirmation as the boards report it: link in
    // byte 2, confirmation value in byte 3.
    uint8_t event[4] = {0, 2, static_cast<uint8_t>(link), Read<uint8_t>(envelope)};
    KHDLCManager::Instance().DataConf(this, event);
}

void KRivizDevice::HdlcDataChunkHdlr(comm::KEnvelope& envelope) {
    const int link = CheckedLink(links, envelope);
    const auto chunk = ReadRecord<KRiviz::KHdlcBuffer>(envelope);
    if (chunk.part > KRiviz::KHdlcBuffer::CompleteFrame)
        throw KBaseException("HDLC chunk of unknown part kind %u (link %d)", chunk.part, link);
    KHDLCManager::Instance().HdlcPartialData(this, link, static_cast<int>(chunk.part),
                                             chunk.buffer.GetData(), chunk.buffer.GetSize());
}

// ---- Analog lines, GSM and SIM ---------------------------------------------------

void KRivizDevice::FxoLineStateHdlr(comm::KEnvelope& envelope) {
    const auto state = Read<uint32_t>(envelope);
    KTChannelRef<KFXOChannel>(KindChannel(fxoGroup, "FXO", envelope))
        ->HandleLineStateChanged(state);
}

// Off hook is the monitored telephone lifted; any other value is the
// line's release.
void KRivizDevice::FxoHookChangedHdlr(comm::KEnvelope& envelope) {
    const auto value = Read<int32_t>(envelope);
    KTChannelRef<KFXOChannel> line(KindChannel(fxoGroup, "FXO", envelope));
    if (value == KHook::OffHook) {
        line->HandleHookOff();
        return;
    }
    PhysicalState(line.Ref(), false, 0);
}

void KRivizDevice::FxoRingChangedHdlr(comm::KEnvelope& envelope) {
    const auto value = Read<int32_t>(envelope);
    KTChannelRef<KFXOChannel>(KindChannel(fxoGroup, "FXO", envelope))
        ->HandleRingVariation(value == KRing::RingOn);
}

void KRivizDevice::FxoPolarityReversalHdlr(comm::KEnvelope& envelope) {
    KTChannelRef<KFXOChannel>(KindChannel(fxoGroup, "FXO", envelope))->HandlePolarityReversal();
}

// Branch state 0 is a sound line, 7 a failure of cause 6, any other cause 2.
void KRivizDevice::FxsBranchStateHdlr(comm::KEnvelope& envelope) {
    const auto state = Read<uint32_t>(envelope);
    PhysicalState(KindChannel(fxsGroup, "FXS", envelope), state != 0, state == 7 ? 6 : 2);
}

void KRivizDevice::FxsHookChangedHdlr(comm::KEnvelope& envelope) {
    const auto option = static_cast<KHook::Options>(Read<int32_t>(envelope));
    KTChannelRef<KPlainFXSChannel>(KindChannel(fxsGroup, "FXS", envelope))
        ->HandleHookChanged(option);
}

// The modem's bytes, in order, to the AT event parser of its channel.
void KRivizDevice::GsmAtEventHdlr(comm::KEnvelope& envelope) {
    rozozi::KBufferHolder bytes;
    envelope.GetPayload(bytes);
    KTChannelRef<KGsmChannel> gsm(KindChannel(gsmGroup, "GSM", envelope));
    for (uint32_t i = 0; i < bytes.GetSize(); ++i)
        gsm->HandleRecvByteFromModem(bytes.GetData()[i]);
}

void KRivizDevice::SimClientEventRecvHdlr(comm::KEnvelope& envelope) {
    Read<uint32_t>(envelope);
}

void KRivizDevice::SimPDEventRecvHdlr(comm::KEnvelope& envelope) {
    const auto value = Read<uint32_t>(envelope);
    KTChannelRef<KGsmChannel>(KindChannel(gsmGroup, "GSM", envelope))
        ->HandleSimPD(static_cast<unsigned char>(value & 0xFF));
}

void KRivizDevice::FxsPhysicalFailureHdlr(comm::KEnvelope& envelope) {
    PhysicalFailure(fxsGroup, "FXS", envelope);
}

void KRivizDevice::FxoPhysicalFailureHdlr(comm::KEnvelope& envelope) {
    PhysicalFailure(fxoGroup, "FXO", envelope);
}

void KRivizDevice::GsmPhysicalFailureHdlr(comm::KEnvelope& envelope) {
    PhysicalFailure(gsmGroup, "GSM", envelope);
}

// ---- DSP -----------------------------------------------------------------------

void KRivizDevice::DspEndOfGenerationHdlr(comm::KEnvelope& envelope) {
    GetChannelList().GetChannel(envelope.id);
}

void KRivizDevice::DspToneDetectedHdlr(comm::KEnvelope& envelope) {
    const auto report = ReadRecord<KRiviz::KFreqDetectedData>(envelope);
    KFreqDetectedData data;
    data.frequency0 = report.frequency;
    data.frequency1 = static_cast<int32_t>(report.secondFrequency);
    data.tone = static_cast<int32_t>(report.kind);
    data.duration = report.duration;
    data.begin = report.continuous != 0;
    GetChannelList().GetChannel(envelope.id)->HandleFrequencyDetection(data, false);
}

void KRivizDevice::DspDtmfDetectedHdlr(comm::KEnvelope& envelope) {
    const char digit = Read<char>(envelope);
    GetChannelList().GetChannel(envelope.id)->HandleDtmfDetection(digit, false, 0);
}

void KRivizDevice::DspDtmfSendFinishHdlr(comm::KEnvelope& envelope) {
    GetChannelList().GetChannel(envelope.id)->HandleDtmfSent();
}

// The register signalling of the E1 channel's class decides what an MFC
// digit means; other channels cannot take one.
void KRivizDevice::DspMfcDetectedHdlr(comm::KEnvelope& envelope) {
    const auto mfc = ReadRecord<KRiviz::KGenerateMfcData>(envelope);
    KTChannelRef<KE1Channel>(GetChannelList().GetChannel(envelope.id))->OnMfcReceived(mfc.digit);
}

void KRivizDevice::DspEventDataRecvHdlr(comm::KEnvelope& envelope) {
    KRivizDspEventHandler().DspEventDataRecvHdlr(*this, envelope);
}

// A pulse count of 10 or more is the digit 0.
void KRivizDevice::DspPulseDetectionHdlr(comm::KEnvelope& envelope) {
    const auto count = Read<uint32_t>(envelope);
    GetChannelList().GetChannel(envelope.id)->HandlePulseDetection(
        static_cast<char>(count < 10 ? count : 0));
}

void KRivizDevice::DspFskDetectedHdlr(comm::KEnvelope& envelope) {
    const auto byte = Read<unsigned char>(envelope);
    GetChannelList().GetChannel(envelope.id)->HandleFskDetection(static_cast<char>(byte));
}

void KRivizDevice::DspEndOfFskGenerationHdlr(comm::KEnvelope& envelope) {
    GetChannelList().GetChannel(envelope.id)->HandleFskSent();
}

void KRivizDevice::EchoCancellerInfo(comm::KEnvelope& envelope) {
    const auto info = ReadRecord<KRiviz::KEchoInfoData>(envelope);
    const bool present = info.chipState == KRiviz::KEchoInfoData::Present;
    KRivizServer::GetServer().Log().LogDev(
        present ? klNotice : klWarning, GetSerial(), "EchoCancellerInfo: %d, %s, %d, %s",
        static_cast<int>(info.first), KRiviz::KChannelType::NameOf(info.channelType),
        static_cast<int>(info.second), KRiviz::KEchoInfoData::ChipStateName(info.chipState));
}
