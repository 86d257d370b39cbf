/*
 * Turns DSP operations on a channel into one-way messages to the media server. Each supported
 * operation fills a payload and calls Send, which addresses it by device serial and channel number
 * and passes the envelope to Sink. Operations the media server is not asked to do throw
 * KNotImplementedException through Refuse, except SetDetectionTones, which quietly does nothing.
 * No answer is awaited, so a normal return means the message was handed to Sink, not that the
 * server acted on it.
 */
#include "VX9/Interface/ZAruDspHandler.h"

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/Interface/ZAruDspMessages.h"
#include "VX9/KDevice.h"

ZAruDspHandler ZAruDspHandler::Instance;

// Can be replaced, for example to collect the envelopes instead of sending them. The connection is
// looked up on each call, so nothing connects before the first request, and after the connection
// was closed the lookup throws.
ZAruDspHandler::KMediaSink ZAruDspHandler::Sink = [](const comm::KEnvelope& envelope) {
    if (!ZAruConnection::Connection().Client().GetChannel().Send(envelope))
        throw KBaseException("Could not send %s to the media server",
                             hmp::GetStringDspMsgCode(envelope.code));
};

namespace {

// Marked noreturn because it always throws; callers need no code after it.
[[noreturn]] void Refuse(const char* operation) {
    throw KNotImplementedException("Function %s not implemented", operation);
}

}  // namespace

// Beep on channel 3 of the device with serial 12345 becomes module 2, code 30, group 12345, id 3,
// with the tone and duration as body. Exceptions from Sink pass through to the caller of the
// operation.
void ZAruDspHandler::Send(const KChannelRef& channel, uint16_t code,
                          const rozozi::KSerializable& body) {
    KMixerChannel& target = *channel;
    KDevice* device = target.GetDevice();
    // A channel without a device is sent with group 0 instead of dereferencing null.
    const auto group = static_cast<uint32_t>(device ? device->GetSerial() : 0);
    const comm::KEnvelope request(DeviceModule, code, group, target.GetNumber(), body);
    Sink(request);
}

void ZAruDspHandler::Beep(const KChannelRef& channel, uint32_t tone, uint32_t time) {
    hmp::KBeepMsgData beep;
    beep.tone = tone;
    beep.duration = time;
    Send(channel, hmp::kdmBeep, beep);
}

void ZAruDspHandler::SetVolume(const KChannelRef& channel, KFeatureLocation::Location side,
                               uint16_t volume) {
    hmp::KVolumeControlMsgData control;
    control.location = side;
    control.volume = volume;
    Send(channel, hmp::kdmVolume, control);
}

// Returns normally where the other unsupported operations throw, so code that sets tones on any
// kind of channel keeps working.
void ZAruDspHandler::SetDetectionTones(const KChannelRef&, uint32_t) {
    // The media server detects tones of its channels by itself.
}

// Throws before looking at the channel or the switch, so switching off is refused just like
// switching on.
void ZAruDspHandler::ActivateEchoCanceller(const KChannelRef&, bool) {
    Refuse("ActivateEchoCanceller");
}
void ZAruDspHandler::RetrieveEchoCanceller() { Refuse("RetrieveEchoCanceller"); }
void ZAruDspHandler::ActivateDtmfSuppression(const KChannelRef&, bool) {
    Refuse("ActivateDtmfSuppression");
}

void ZAruDspHandler::ActivateAgc(const KChannelRef& channel, KFeatureLocation::Location side,
                                 bool on) {
    hmp::KAgcControlMsgData control;
    control.location = side;
    // The payload carries the switch as a byte, written as exactly 1 or 0.
    control.on = on ? 1 : 0;
    Send(channel, hmp::kdmAgc, control);
}

void ZAruDspHandler::ActivateFskDetection(const KChannelRef&, bool, KDemodFSKFrequencies::Frequency,
                                          char) {
    Refuse("ActivateFskDetection");
}

// Unlike the AGC switch, this one travels as a bare value with no side, so it has no message class
// of its own.
void ZAruDspHandler::ActivateTdd(const KChannelRef& channel, bool on) {
    Send(channel, hmp::kdmTddActivate, rozozi::KPlainData<bool>(on));
}

void ZAruDspHandler::TddSendMessage(const KChannelRef& channel, const rozozi::kstring& text) {
    Send(channel, hmp::kdmTddSend, rozozi::KPlainData<rozozi::kstring>(text));
}

void ZAruDspHandler::TddReset(const KChannelRef& channel) {
    Send(channel, hmp::kdmTddReset, rozozi::KEmptyData());
}

void ZAruDspHandler::SendDtmf(const KChannelRef& channel, char digit, bool& finished) {
    // Set before Send, so the caller sees the digit as finished even when sending throws.
    finished = true;
    // The character as the media server reads it: sign-extended to 32 bits.
    const auto code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(digit)));
    Send(channel, hmp::kdmSendDtmf, rozozi::KPlainData<uint32_t>(code));
}

void ZAruDspHandler::SendDtmfBuffer(const KChannelRef&, const char*, uint32_t) {
    Refuse("SendDtmfBuffer");
}
void ZAruDspHandler::SendDtmfBuffer(const KChannelRef&, const rozozi::kstring&, uint32_t,
                                    uint32_t) {
    Refuse("SendDtmfBuffer");
}
void ZAruDspHandler::SendFSK(const KChannelRef&, FSKGenParams&) { Refuse("SendFSK"); }

// The last argument is not used: the message holds the frequency alone.
void ZAruDspHandler::GenerateFrequency(const KChannelRef& channel,
                                       KGeneratingFrequency::Frequency frequency, uint32_t) {
    Send(channel, hmp::kdmGenerateFrequency,
         rozozi::KPlainData<uint32_t>(static_cast<uint32_t>(frequency)));
}

void ZAruDspHandler::ClearFrequencies(const KChannelRef& channel) {
    Send(channel, hmp::kdmClearFrequencies, rozozi::KEmptyData());
}

void ZAruDspHandler::GenerateCadence(const KChannelRef&, const uint32_t*, uint32_t, uint32_t) {
    Refuse("GenerateCadence");
}
void ZAruDspHandler::ClearCadence(const KChannelRef&) { Refuse("ClearCadence"); }
