#include "VX9/Mixer/KMixerMessageHandler.h"

#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/KCASChannel.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/E1/KE1Channel.h"
#include "VX9/KApi.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KE1Config.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Mixer/KMixerLog.h"
#include "callprogress/KFreqDetectedData.h"

namespace {

// Runs a board command whose failure is reported and goes no further.
template <typename Send>
void Warned(const KDevice& device, const char* operation, Send send) {
    try {
        send();
    } catch (const std::exception& e) {
        MixerWarning(device.GetSerial(), "%s exception: %s", operation, e.what());
    }
}

KMixerDevice& MixerDeviceOf(KDevice* device) {
    if (auto* mixer = dynamic_cast<KMixerDevice*>(device))
        return *mixer;
    throw KBaseException("Bad attempt of converting KDevice in KMixerDevice (dev=%u)",
                         device ? static_cast<unsigned>(device->GetSerial()) : 0u);
}

struct KToneCode {
    uint32_t code;
    int tone;
    uint32_t first;
    uint32_t second;
};

// The board's tone codes: their tone class and frequencies. Code 239 is
// the tone class 0 (the board's alternative class 8 is not configured).
constexpr KToneCode kToneCodes[] = {
    {208, 1, 350, 440}, {209, 1, 440, 480}, {210, 1, 480, 620}, {248, 1, 425, 0},
    {224, 5, 0, 0},     {225, 5, 0, 0},     {226, 5, 0, 0},     {232, 5, 0, 0},
    {238, 4, 0, 0},     {239, 0, 0, 0},     {240, 7, 0, 0},     {249, 3, 1100, 0},
    {252, 3, 2100, 0},  {250, 6, 600, 0},   {251, 6, 1000, 0},  {255, 0, 0, 0},
};

const KToneCode* FindTone(uint32_t code) {
    for (const KToneCode& entry : kToneCodes)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

// The tone codes of detected frequencies; the call-progress tones have a
// begin and an end code.
struct KFrequencyCode {
    uint32_t frequency;
    uint8_t begin;
    uint8_t end;
};
constexpr KFrequencyCode kFrequencyCodes[] = {
    {350, 0xD0, 0xE0},  {440, 0xD1, 0xE1},  {480, 0xD2, 0xE2},  {425, 0xF8, 0xF8},
    {600, 0xFA, 0xFA},  {1000, 0xFB, 0xFB}, {1100, 0xF9, 0xF9}, {2100, 0xFC, 0xFC},
};
// The detection kinds (KDetectionTone) with a code of their own.
constexpr int32_t kKindSilence = 0;
constexpr int32_t kKindCallProgress = 1;
constexpr int32_t kKindVoice = 4;
constexpr int32_t kKindCustom = 5;

// Keypad codes by row (high nibble 0 to 3) and column (low nibble 4 to 7).
constexpr std::array<const char*, 4> kKeypad = {"123A", "456B", "789C", "*0#D"};

}  // namespace

// ---- Link and line commands ---------------------------------------------------

void KMixerMessageHandler::SendLinkCommand(uint8_t code, uint32_t link) {
    const uint8_t command[] = {code, static_cast<uint8_t>(link)};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) {
    KE1Config::SendLinkConfig(profile, *device.GetLink(link), device.GetGroup0Interface());
}

void KMixerMessageHandler::ConfigureCRC4(uint32_t link, bool on) {
    const uint8_t command[] = {CmdConfigureCRC4, static_cast<uint8_t>(link),
                               static_cast<uint8_t>(on ? 1 : 0)};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::StopLink(uint32_t link) {
    SendLinkCommand(CmdStopLink, link);
}

void KMixerMessageHandler::RequestLinkErrors(KDevice*, uint32_t link) {
    SendLinkCommand(CmdRequestLinkErrors, link);
}

void KMixerMessageHandler::ClearLinkErrors(KDevice*, uint32_t link) {
    SendLinkCommand(CmdClearLinkErrors, link);
}

void KMixerMessageHandler::HdlcLinkActivateRequest(KDevice* target, uint32_t link) {
    Warned(target ? *target : device, "HdlcLinkActivateRequest", [&] {
        KMixerDevice& board = MixerDeviceOf(target);
        const auto byte = static_cast<uint8_t>(link);
        const uint8_t config[] = {CmdHdlcConfig, byte, 5, 0, 0, 0, 0};
        board.SendBoardCommand(kcgFirst, config, sizeof config);
        std::array<uint8_t, 32> activate{};
        activate.fill(3);
        activate[0] = CmdHdlcActivate;
        activate[1] = byte;
        board.SendBoardCommand(kcgFirst, activate.data(), static_cast<int>(activate.size()));
    });
}

void KMixerMessageHandler::SetHook(const KChannelRef& channel, KHook::Options option) {
    const uint8_t command[] = {option == KHook::OffHook ? CmdLineOffHook : CmdLineOnHook,
                               static_cast<uint8_t>(channel->GetTimeSlot())};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::Flash(const KChannelRef& channel, uint32_t ms) {
    const uint8_t command[] = {CmdFlash, static_cast<uint8_t>(channel->GetTimeSlot()),
                               static_cast<uint8_t>(ms / 4)};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::EnableHighImpedanceEvents(const KChannelRef& channel, bool on) {
    const uint8_t command[] = {CmdHighImpedanceEvents,
                               static_cast<uint8_t>(channel->GetTimeSlot()),
                               static_cast<uint8_t>(on ? 1 : 0)};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::SetLine(const KChannelRef& channel, uint8_t bits) {
    SendSlotCommand(channel, bits);
}

void KMixerMessageHandler::SendSlotCommand(const KChannelRef& channel, uint8_t subCode) {
    const uint8_t command[] = {CmdSetLine, static_cast<uint8_t>(channel->GetTimeSlot() + 1),
                               subCode};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::SendMfc(const KChannelRef& channel, uint8_t digit) {
    SendSlotCommand(channel, static_cast<uint8_t>(SlotMfcBase + (digit <= 15 ? digit : 0)));
}

void KMixerMessageHandler::ConfigureMFC(const KChannelRef& channel, KCallStatus status) {
    uint8_t mode = 0;
    switch (status) {
        case kcsFree:
            mode = SlotMfcOff;
            break;
        case kcsIncoming:
            mode = SlotMfcIncoming;
            break;
        case kcsOutgoing:
            mode = SlotMfcOutgoing;
            break;
        default:
            throw KBaseException("Invalid CallStatus value (dev=%u ch=%d callstatus=%d)",
                                 static_cast<unsigned>(device.GetSerial()),
                                 static_cast<int>(channel->GetTimeSlot()),
                                 static_cast<int>(status));
    }
    SendSlotCommand(channel, mode);
}

void KMixerMessageHandler::EnableAudioCAS(const KChannelRef& channel, bool) {
    SendSlotCommand(channel, SlotAudio);
}

void KMixerMessageHandler::PreConnect(const KChannelRef& channel) {
    SendSlotCommand(channel, SlotAudio);
}

void KMixerMessageHandler::RequestLineState(const KChannelRef& channel) {
    SendSlotCommand(channel, SlotLineState);
}

void KMixerMessageHandler::HdlcPhysicalDataRequest(KDevice* target, uint32_t link,
                                                   const void* data, uint32_t length) {
    Warned(target ? *target : device, "HdlcPhysicalDataRequest", [&] {
        KMixerDevice& board = MixerDeviceOf(target);
        if (length > MaxHdlcFrame)
            throw KBaseException("Buffer overflow when sending HDLC packet (dev=%u link=%d size=%d)",
                                 static_cast<unsigned>(board.GetSerial()),
                                 static_cast<int>(link), static_cast<int>(length));
        std::vector<uint8_t> command = {CmdHdlcData, static_cast<uint8_t>(length + 2),
                                        static_cast<uint8_t>(link), 3};
        const auto* bytes = static_cast<const uint8_t*>(data);
        command.insert(command.end(), bytes, bytes + length);
        board.SendBoardCommand(kcgFirst, command.data(), static_cast<int>(command.size()));
    });
}

void KMixerMessageHandler::SendAtCommand(const KChannelRef& channel, const char* command,
                                         bool eol) {
    const size_t length = command ? strlen(command) : 0;
    if (length > MaxAtCommand)
        throw KBaseException("MODEM_TX : \"string too long (%u)\"", static_cast<unsigned>(length));
    std::vector<uint8_t> bytes = {CmdModemTx, static_cast<uint8_t>(channel->GetTimeSlot()),
                                  static_cast<uint8_t>(length + (eol ? 1 : 0))};
    bytes.insert(bytes.end(), command, command + length);
    if (eol)
        bytes.push_back('\r');
    device.SendBoardCommand(kcgFirst, bytes.data(), static_cast<int>(bytes.size()));
}

void KMixerMessageHandler::SendModemControl(const KChannelRef& channel, uint32_t value) {
    Warned(device, "SendModemControl", [&] {
        const uint8_t command[] = {CmdModemControl, static_cast<uint8_t>(channel->GetTimeSlot()),
                                   static_cast<uint8_t>(value)};
        device.SendBoardCommand(kcgFirst, command, sizeof command);
    });
}

void KMixerMessageHandler::EnableModem(const KChannelRef& channel) {
    SendModemControl(channel, ModemEnable);
}

void KMixerMessageHandler::DisableModem(const KChannelRef& channel) {
    SendModemControl(channel, ModemDisable);
}

void KMixerMessageHandler::SendFirmwareMappedCommand(const KChannelRef& channel, uint32_t code) {
    Warned(device, "SendFirmwareMappedCommand", [&] {
        const VX9_CMD_DEF* row = device.GetCmdDef(static_cast<int>(code));
        if (!row)
            throw KBaseException("No definition of command %u", code);
        const auto group = static_cast<KCommandGroup>(row->Interface);
        // Group 0 of E1, conference and FXS boards counts channels from 1.
        const int type = device.GetDeviceType();
        const bool fromOne = group == kcgFirst && (device.HasE1() || type == 2 || type == 8);
        const uint8_t command[] = {
            static_cast<uint8_t>(row->MappedCode),
            static_cast<uint8_t>(channel->GetTimeSlot() + (fromOne ? 1 : 0))};
        device.SendBoardCommand(group, command, sizeof command);
    });
}

// ---- Board tone codes ---------------------------------------------------------

int KMixerMessageHandler::TranslateFrequency(uint32_t code) {
    if (const KToneCode* entry = FindTone(code))
        return entry->tone;
    throw KBaseException("Unrecognized frequency %d", static_cast<int>(code));
}

uint8_t KMixerMessageHandler::TranslateFrequency(const KFreqDetectedData& data) {
    if (data.tone == kKindSilence)
        return 0xFF;
    if (data.tone == kKindCallProgress && !data.begin)
        return 0xE8;
    if (data.tone == kKindVoice || data.tone == kKindCustom)
        return 0xEE;
    for (const KFrequencyCode& entry : kFrequencyCodes)
        if (entry.frequency == data.frequency0)
            return data.begin ? entry.begin : entry.end;
    throw KTemplateException<KApi>("Unrecognized FrequencyData %u[%u-%u]",
                                   static_cast<unsigned>(data.tone), data.frequency0,
                                   static_cast<unsigned>(data.frequency1));
}

void KMixerMessageHandler::RetrieveFrequencies(uint32_t code, uint32_t* first, uint32_t* second) {
    const KToneCode* entry = FindTone(code);
    *first = entry ? entry->first : 0;
    *second = entry ? entry->second : 0;
}

char KMixerMessageHandler::DtmfToAscii(uint8_t code) {
    const unsigned row = code >> 4;
    const unsigned column = code & 0x0F;
    if (row >= kKeypad.size() || column < 4 || column > 7)
        return 0;
    return kKeypad[row][column - 4];
}

// ---- Channel event decoders -----------------------------------------------------

void KMixerMessageHandler::OnCLH_DTMF_DETECTADO(KChannelRef& channel, uint8_t* event,
                                                uint32_t tick) {
    if (const char digit = DtmfToAscii(event[2]))
        channel->HandleDtmfDetection(digit, false, 0);
    else
        channel->HandleFrequencyDetection(event[2], tick);
}

int KMixerMessageHandler::OnCLH_INDIC_TARIFACAO(KChannelRef* channel, uint8_t*) {
    CreateAndEnqueueEvent(kceBillingPulse, channel->Channel(), 0, nullptr, 0);
    return 0;
}

int KMixerMessageHandler::OnCLH_LIBERACAO(KChannelRef* channel, uint8_t*) {
    KMixerChannel& target = **channel;
    target.Trace("Physical ok");
    target.OnPhysicalOk();
    return 0;
}

namespace {
KGsmChannel& GsmChannelOf(KChannelRef& channel) {
    auto* gsm = dynamic_cast<KGsmChannel*>(channel.Channel());
    if (!gsm)
        throw KChannelRefException("Invalid channel conversion to %s.", "KGsmChannel");
    return *gsm;
}
}  // namespace

int KMixerMessageHandler::OnCLH_RECV_FROM_MODEM(KChannelRef* channel, uint8_t* event) {
    GsmChannelOf(*channel).HandleRecvByteFromModem(event[2]);
    return 0;
}

int KMixerMessageHandler::OnCLH_RECV_BLK_FROM_MODEM(KChannelRef* channel, uint8_t* event) {
    KGsmChannel& gsm = GsmChannelOf(*channel);
    const size_t count = static_cast<size_t>(event[2]) * 256 + event[3];
    for (size_t i = 0; i < count; ++i)
        gsm.HandleRecvByteFromModem(event[4 + i]);
    return 0;
}

int KMixerMessageHandler::OnCLH_FALHA_E1(KChannelRef* channel, uint8_t* event) {
    (*channel)->HandlePhysicalFail(event[0]);
    return 0;
}

int KMixerMessageHandler::OnCLH_DEST_NAO_ATENDE(KChannelRef* channel, uint8_t*) {
    channel->Get<KE1Channel>().NotifyNoAnswer();
    return 0;
}

int KMixerMessageHandler::OnCLH_FIM_TRANS_DTMF(KChannelRef* channel, uint8_t*) {
    (*channel)->HandleDtmfSent();
    return 0;
}

int KMixerMessageHandler::OnCLH_SINALIZACAO_CAS(KChannelRef* channel, uint8_t* event) {
    // Line bits fit a nibble; the firmware marks a detected MFC signal
    // with a high nibble.
    if (event[2] < 16)
        KTChannelRef<KCASChannel>(*channel)->HandleLineStateChange(event[2]);
    else
        KTChannelRef<KE1Channel>(*channel)->OnMfcReceived(event[2] & 0x0F);
    return 0;
}

int KMixerMessageHandler::OnCLH_PULSO_DETECTADO(KChannelRef* channel, uint8_t* event) {
    (*channel)->HandlePulseDetection(static_cast<char>(event[2] < 10 ? event[2] : 0));
    return 0;
}

namespace {
KFXOChannel& FxoChannelOf(KChannelRef& channel) {
    auto* fxo = dynamic_cast<KFXOChannel*>(channel.Channel());
    if (!fxo)
        throw KChannelRefException("Invalid channel conversion to %s.", "KFXOChannel");
    return *fxo;
}
}  // namespace

int KMixerMessageHandler::OnCLH_OCUPACAO(KChannelRef* channel, uint8_t*) {
    FxoChannelOf(*channel).HandleHookOff();
    return 0;
}

int KMixerMessageHandler::OnCLH_RING(KChannelRef* channel, uint8_t* event) {
    KFXOChannel& line = FxoChannelOf(*channel);
    // The board reports the state its lines had while it started.
    const uint32_t startup = config::SystemConfig::StartupTime.load();
    if (startup == 0 || KHostSystem::GetTick() - startup < RingBlindTimeMs)
        return 0;
    line.HandleRingVariation(event[2] != 0);
    return 0;
}

int KMixerMessageHandler::OnCLH_INVERSAO_POLARIDADE(KChannelRef* channel, uint8_t*) {
    FxoChannelOf(*channel).HandlePolarityReversal();
    return 0;
}

int KMixerMessageHandler::OnCLH_ESTADO_DA_LINHA(KChannelRef* channel, uint8_t* event) {
    FxoChannelOf(*channel).HandleLineSenseVariation(event[2] == 1);
    return 0;
}
