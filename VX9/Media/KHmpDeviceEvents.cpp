#include "VX9/Media/KHmpDeviceEvents.h"

#include <array>
#include <stdexcept>

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/Media/KHmpDeviceMessages.h"
#include "VX9/Interface/ZAruConnection.h"

namespace {

using Handler = void (*)(const KChannelRef& channel, const comm::KEnvelope& envelope);
struct Binding {
    hmp::KDeviceEventCode code;
    Handler handler;
};

KLogger& Log() {
    return ZAruConnection::Connection().Log();
}

void EndOfStream(const KChannelRef& channel, const comm::KEnvelope&) {
    CreateAndEnqueueEvent(KHmpDeviceEvents::EvEndOfStream, &channel, 0, nullptr, 0);
}

// A DTMF digit takes the mixer channel's detection path, as the media
// server detected it; any other kind is a TDD character.
void CharDetected(const KChannelRef& channel, const comm::KEnvelope& envelope) {
    hmp::KCharDetectedData data;
    envelope.GetPayload(data);
    const auto character = static_cast<char>(data.character);
    if (data.kind == hmp::KCharDetectedData::Dtmf)
        channel->HandleDtmfDetection(character, true, 0);
    else
        CreateAndEnqueueEvent(KHmpDeviceEvents::EvTddCharDetected, &channel,
                              static_cast<signed char>(character), nullptr, 0);
}

void FreqDetected(const KChannelRef& channel, const comm::KEnvelope& envelope) {
    hmp::KFreqDetectedMsg message;
    envelope.GetPayload(message);
    channel->HandleFrequencyDetection(message.data, true);
}

// The end of a fax frees the channel's fax state; other fax events reach
// the application with their text.
void FaxEvent(const KChannelRef& channel, const comm::KEnvelope& envelope) {
    hmp::KFaxEventMsg message;
    envelope.GetPayload(message);
    const auto value = static_cast<int32_t>(message.value);
    if (message.event == KHmpDeviceEvents::EvFaxChannelFree)
        channel->IndFaxChannelFree(static_cast<KFaxResult>(value));
    else
        CreateAndEnqueueEvent(static_cast<int>(message.event), &channel, message.text, value, 0);
}

void TddMsgSent(const KChannelRef& channel, const comm::KEnvelope&) {
    CreateAndEnqueueEvent(KHmpDeviceEvents::EvTddMsgSent, &channel, 0, nullptr, 0);
}

constexpr std::array<Binding, 5> Bindings{{
    {hmp::kdeEndOfStream, &EndOfStream},
    {hmp::kdeCharDetected, &CharDetected},
    {hmp::kdeFreqDetected, &FreqDetected},
    {hmp::kdeFaxEvent, &FaxEvent},
    {hmp::kdeTddMsgSent, &TddMsgSent},
}};

Handler Find(uint16_t code) {
    for (const Binding& binding : Bindings)
        if (binding.code == code)
            return binding.handler;
    return nullptr;
}

}  // namespace

void KHmpDeviceEvents::Handle(KDevice& device, comm::KEnvelope& envelope) {
    const auto serial = static_cast<uint32_t>(device.GetSerial());
    if (envelope.group != serial) {
        Log().Log(klWarning, "Message to SN: %u cannot be handled at SN: %u [%s]", envelope.group,
                  serial, envelope.GetDescription());
        return;
    }
    if (envelope.module != ZAruConnection::DeviceModule) {
        Log().Log(klWarning, "Don't know how to handle msg %s", envelope.GetDescription());
        return;
    }
    const Handler handler = Find(envelope.code);
    if (!handler) {
        Log().Log(klWarning, "Invalid msg %s not handled", envelope.GetDescription());
        return;
    }
    try {
        const KChannelRef channel = device.GetChannelList().GetChannel(envelope.id);
        handler(channel, envelope);
    } catch (const KChannelRefException& e) {
        Log().Log(klWarning, "Invalid channel %u, msg %s not handled! [%s]", envelope.id,
                  envelope.GetDescription(), e.what());
    } catch (const rozozi::KException& e) {
        // A payload shorter than its message.
        Log().Log(klWarning, "Invalid msg %s not handled [%s]", envelope.GetDescription(),
                  e.what());
    } catch (const std::runtime_error& e) {
        // A text of the payload without its terminator, or longer than a
        // text may be.
        Log().Log(klWarning, "Invalid msg %s not handled [%s]", envelope.GetDescription(),
                  e.what());
    }
}
