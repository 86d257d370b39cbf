#include "VX9/GSM/KGsmUSBDevice.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "ROzozi/KTypeName.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/KEventCreation.h"
#include "VX9/Mixer/KMixerLog.h"
#include "VX9/GSM/KGsmCallbacks.h"
#include "VX9/GSM/KGsmDeviceChannels.h"

namespace {

constexpr uint32_t kKeptAudioChannels = 1;
constexpr int kBulkEndpoint = 0;
// A board event of a modem block: code, channel, count (2 bytes), bytes.
constexpr int kBlockHeader = 4;

void PutWord(uint8_t* at, uint32_t word) {
    for (int n = 0; n < 4; ++n)
        at[n] = static_cast<uint8_t>(word >> (8 * n));
}

uint32_t Word(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

KGsmUSBDevice::KGsmUSBDevice() : KMixerDevice(0, 0) {
    type = UsbType;
}

// ---- Binding ------------------------------------------------------------------

void KGsmUSBDevice::InitializeCallbacks() {
    KGsmCallbacks::Install(*this, KGsmCallbacks::kgbUsb);
}

void KGsmUSBDevice::SetBridge(KBridge* port) {
    KMixerDevice::SetBridge(port);
    channelCount = 1;
    enabledChannelCount = 1;
    SetInterfaceStatusSize(0);
    if (type != UsbSpxType) {
        hasVoIPChannels = true;
        voipChannelCount = kKeptAudioChannels;
        ctbusChannelCount = 0;
        secondaryChannelCount = channelCount;
    }
}

void KGsmUSBDevice::InitializeChannels() {
    gsmdevice::AddChannels(*this, nullptr, KGsmDtmfHandler::GetInstance());
    if (subModel == 0)
        gsmdevice::SetSimCards(*this, 4);
    GetChannelList().Initialize();
}

void KGsmUSBDevice::SendFirmware() {
    SendDataFile(GetFirmwareName());
}

// ---- Operation ----------------------------------------------------------------

void KGsmUSBDevice::StartOperation() {
    KMixerDevice::StartOperation();
    if (IsUnplugged())
        KillDeviceNotify();
    else
        GetIntf(0)->StartCommunication();
}

void KGsmUSBDevice::ConfigReloaded() {
    if (!IsOperating())
        return;
    KMixerDevice::ConfigReloaded();
}

void KGsmUSBDevice::ReleaseObjects() {
    gsmdevice::ShutdownChannels(*this);
    if (KBridge* port = GetBridge())
        port->SetLedState(this, 0, klsOn);
    KMixerDevice::ReleaseObjects();
}

void KGsmUSBDevice::KillDeviceNotify() {
    for (uint32_t n = 0; n < channelCount; ++n)
        GetChannelList().GetChannel(n)->HandlePhysicalFail(0);
    CreateAndEnqueueEvent(EvDeviceStatusChanged, static_cast<KDevice*>(this), 0, nullptr, 0);
}

// ---- Events -------------------------------------------------------------------

int KGsmUSBDevice::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                                unsigned tick) {
    // Without its buffer's length, an event is taken to lie in one bulk read.
    return ProcessBufferedEvent(interface, event, static_cast<int>(ExchangeSize), mode, tick);
}

int KGsmUSBDevice::ProcessBufferedEvent(int interface, unsigned char* event, int remaining,
                                        KDispatchMode mode, unsigned tick) {
    if (event[0] != EvtRecvBlockCode) {
        const int result = KMixerDevice::ProcessEvent(interface, event, mode, tick);
        const VX9_CMD_DEF* row = GetEvtDef(event[0]);
        if (row && mode == kdmDeferred)
            ReportRawEvent(event, row->MessageLength);
        return result;
    }
    if (remaining < kBlockHeader) {
        MixerWarning(GetSerial(), "Event %02X cut short: %d bytes left in its buffer",
                     EvtRecvBlockCode, remaining);
        return std::max(remaining, 0);
    }
    const int total = (event[2] << 8 | event[3]) + kBlockHeader;
    // The count is the board's: a block it says runs past the buffer is
    // dropped with the rest of the buffer rather than read past it.
    if (total > remaining) {
        MixerWarning(GetSerial(), "Event %02X of %d bytes runs past its buffer (%d bytes left).",
                     EvtRecvBlockCode, total, remaining);
        return remaining;
    }
    const uint8_t channel = event[1];
    if (channel >= channelCount) {
        MixerWarning(GetSerial(), "Event %02X received on invalid channel %d.", EvtRecvBlockCode,
                     channel);
        return total;
    }
    if (mode != kdmDeferred)
        return total;
    const VX9_CMD_DEF* row = GetEvtDef(EvtRecvBlockCode);
    if (row && row->Handler) {
        KChannelRef reference = GetChannelList().GetChannel(channel);
        reinterpret_cast<KChannelEventHandler>(row->Handler)(&reference, event);
    }
    ReportRawEvent(event, static_cast<size_t>(total));
    return total;
}

// ---- Audio ----------------------------------------------------------------------

void KGsmUSBDevice::UpdateAudioBuffer() {
    KBaseInterface* interface = GetIntf(static_cast<int>(GetGroup0Interface()));
    // Only a USB interface moves the audio in bulk.
    const KMixerInterfaceKind kind =
        InterfaceKindOf(Descriptor().GetIntDef("CommunicationType", kikInterrupt));
    if (!interface || kind != kikUsb || AudioPump().GetChannelCount() == 0)
        return;
    KAccessHold hold(*interface);
    if (!RequestAudio(*interface))
        return;
    const int payload = ReadFrames(*interface);
    if (payload > 0)
        AnswerFrames(*interface, static_cast<uint32_t>(payload));
}

void KGsmUSBDevice::WriteHeader(uint16_t kind, uint16_t length) {
    PutWord(exchange.data(), static_cast<uint32_t>(kind) << 16 | length);
    PutWord(exchange.data() + 4, 0);
}

bool KGsmUSBDevice::RequestAudio(KBaseInterface& interface) {
    WriteHeader(AudioRequest, 0);
    const int written = interface.WriteBuffer(kBulkEndpoint, exchange.data(), ExchangeHeader);
    if (written != static_cast<int>(ExchangeHeader)) {
        MixerWarning(GetSerial(), "error: bulk write failed in audio request %i", written);
        return false;
    }
    return true;
}

// The payload bytes of the board's answer; 0 when the cycle ends here.
int KGsmUSBDevice::ReadFrames(KBaseInterface& interface) {
    const int read = interface.ReadBuffer(kBulkEndpoint, exchange.data(), ExchangeSize);
    if (read < static_cast<int>(ExchangeHeader)) {
        MixerWarning(GetSerial(), "error: bulk read failed in audio size request %i", read);
        return 0;
    }
    const uint32_t header = Word(exchange.data());
    if ((header >> 16) != AudioFrames) {
        MixerWarning(GetSerial(), "Erro reading audio frame, unexpected response");
        return 0;
    }
    const auto payload = static_cast<int>(header & 0xFFFF);
    if (payload != read - static_cast<int>(ExchangeHeader)) {
        MixerWarning(GetSerial(), "Audio frame buffer size error");
        return 0;
    }
    return payload;
}

void KGsmUSBDevice::AnswerFrames(KBaseInterface& interface, uint32_t payload) {
    const uint32_t frameSize = AudioPump().GetChannelCount() * AudioPump().GetChannelSize();
    const uint32_t frames = frameSize ? payload / frameSize : 0;
    for (uint32_t f = 0; f < frames; ++f)
        ExchangeFrame(exchange.data() + ExchangeHeader + f * frameSize, frameSize);
    const uint32_t answered = frames * frameSize;
    WriteHeader(AudioAnswer, static_cast<uint16_t>(answered));
    const int size = static_cast<int>(ExchangeHeader + answered);
    const int written = interface.WriteBuffer(kBulkEndpoint, exchange.data(), size);
    if (written != size)
        MixerWarning(GetSerial(), "error: bulk write failed in audio write %i", written);
}

// Sends the frame's media-server channels and puts the server's answer (or
// silence) in their place; the kept channels' slices become silence.
void KGsmUSBDevice::ExchangeFrame(uint8_t* frame, uint32_t frameSize) {
    AudioPump().Store(frame, frameSize);
    const uint32_t channels = AudioPump().GetChannelCount();
    const int64_t streamed = static_cast<int64_t>(channels) - voipChannelCount;
    if (streamed < 0 || streamed > 0xFFFF)
        throw rozozi::KException("Invalid client TDMoE buffer initialization info (%d,%d)",
                                 static_cast<int>(streamed), KMixerAudioPump::FrameSize);
    const uint32_t kept = std::min(voipChannelCount * AudioPump().GetChannelSize(), frameSize);
    KMixerTdmBuffer buffer;
    buffer.frameSize = KMixerAudioPump::FrameSize;
    buffer.channels = static_cast<uint16_t>(streamed);
    buffer.data.assign(frame + kept, frame + frameSize);
    KMixerAudioSession* session = AudioPump().GetSession();
    if (session)
        session->SendTdmBuffer(buffer);
    const uint32_t room = frameSize - kept;
    if (!session || !session->ReceiveTdmBuffer(buffer))
        buffer.data.assign(room, Silence);
    std::fill_n(frame, kept, Silence);
    // The answer is the media server's: never more than the frame holds.
    std::copy_n(buffer.data.begin(), std::min<size_t>(buffer.data.size(), room), frame + kept);
}

// ---- Records ------------------------------------------------------------------

int KGsmUSBDevice::GetChannelAutoEnableFeatures(int channel) {
    return static_cast<int>(
        GetChannelList().GetChannel(static_cast<uint32_t>(channel))->GetAutoEnableFeatures());
}

void KGsmUSBDevice::GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) {
    KGsmChannel::GsmStatusOf(*this, channel, status);
}

void KGsmUSBDevice::GetDspSettings(int32_t (&)[DspSettingCount]) {
    throw KNotImplementedException("Function %s not implemented", "GetDspSettings");
}

// ---- The SPX board --------------------------------------------------------------

KGsmUSBSpxDevice::KGsmUSBSpxDevice() {
    type = UsbSpxType;
}

void KGsmUSBSpxDevice::InitializeCallbacks() {
    KGsmUSBDevice::InitializeCallbacks();
    KGsmCallbacks::RefuseSpxCommands(*this, false);
}

int KGsmUSBSpxDevice::MediaCommand(VX9_COMMAND* command) {
    const int refused = KGsmCallbacks::RefusedMediaCommand(*this, command->Code);
    return refused >= 0 ? refused : KGsmUSBDevice::MediaCommand(command);
}

// ---- DTMF through the modem -----------------------------------------------------

KGsmDtmfHandler* KGsmDtmfHandler::GetInstance() {
    static KGsmDtmfHandler instance;
    return &instance;
}

void KGsmDtmfHandler::SendDtmf(const KChannelRef& channel, char digit, bool& done) {
    done = true;
    // Our own count for the time of the send.
    const KChannelRef counted(channel);
    auto* gsm = dynamic_cast<KGsmChannel*>(counted.Channel());
    if (!gsm)
        throw KChannelRefException("Invalid channel conversion to %s.",
                                   rozozi::TypeName(typeid(KGsmChannel)).c_str());
    gsm->SendModemDtmf(digit);
}
