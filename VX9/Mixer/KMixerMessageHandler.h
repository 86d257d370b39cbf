#pragma once
// The message handler and DSP handler of a mixer board: the link and line
// operations and the DSP features as board commands of its device, and the
// decoders that turn the board's channel events into the channel's call
// events. What a board does not carry is refused by name.

#include <cstdint>

#include "VX9/Handlers/KNotImplementedHandler.h"

class KChannelRef;
class KMixerDevice;
struct KFreqDetectedData;

class KMixerMessageHandler : public KNotImplementedHandler {
public:
    static constexpr uint8_t CmdLineOffHook = 0x05;
    static constexpr uint8_t CmdLineOnHook = 0x03;
    static constexpr uint8_t CmdHdlcConfig = 0x20;
    static constexpr uint8_t CmdHdlcActivate = 0x21;
    static constexpr uint8_t CmdStopLink = 0x24;
    static constexpr uint8_t CmdClearLinkErrors = 0x2E;
    static constexpr uint8_t CmdRequestLinkErrors = 0x2F;
    static constexpr uint8_t CmdConfigureCRC4 = 0x55;

    explicit KMixerMessageHandler(KMixerDevice& owner) : device(owner) {}

    // The line configuration commands of the link, then its CRC-4 setting
    // a second later.
    void SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) override;
    void ConfigureCRC4(uint32_t link, bool on) override;
    // A board's links run once configured.
    void StartLink(uint32_t) override {}
    void StopLink(uint32_t link) override;
    // The board answers with its error-counters event.
    void RequestLinkErrors(KDevice* device, uint32_t link) override;
    void ClearLinkErrors(KDevice* device, uint32_t link) override;
    // Opens the HDLC channel of the link; a failure is only warned.
    void HdlcLinkActivateRequest(KDevice* device, uint32_t link) override;
    void SetHook(const KChannelRef& channel, KHook::Options option) override;
    // FXO lines: a flash of ms (sent in units of 4 ms) and the events of a
    // high-impedance monitor.
    static constexpr uint8_t CmdFlash = 0x39;
    static constexpr uint8_t CmdHighImpedanceEvents = 0x3A;
    void Flash(const KChannelRef& channel, uint32_t ms) override;
    void EnableHighImpedanceEvents(const KChannelRef& channel, bool on) override;
    static constexpr uint8_t CmdSetLine = 0x18;
    // The CAS bits of the channel's time slot (numbered from 1).
    void SetLine(const KChannelRef& channel, uint8_t bits) override;
    // The other time-slot commands share the CAS command's code: a sub-code
    // in the third byte says what the firmware does on the slot.
    static constexpr uint8_t SlotMfcBase = 0xF0;
    static constexpr uint8_t SlotMfcOff = 0xE0;
    static constexpr uint8_t SlotMfcIncoming = 0xE9;
    static constexpr uint8_t SlotMfcOutgoing = 0xE8;
    static constexpr uint8_t SlotAudio = 0xD0;
    static constexpr uint8_t SlotLineState = 0xD1;
    // One MFC signal (0 to 15; a larger one is sent as no tone).
    void SendMfc(const KChannelRef& channel, uint8_t digit) override;
    // MFC detection for no call, an incoming or an outgoing call; another
    // status throws.
    void ConfigureMFC(const KChannelRef& channel, KCallStatus status) override;
    void EnableAudioCAS(const KChannelRef& channel, bool on) override;
    void PreConnect(const KChannelRef& channel) override;
    // The board answers with a line-state event of the slot.
    void RequestLineState(const KChannelRef& channel) override;

    // ---- HDLC links
    static constexpr uint8_t CmdHdlcData = 0x56;
    // The command's length byte bounds a frame to what one command carries.
    static constexpr uint32_t MaxHdlcFrame = 251;
    // One frame on the link's HDLC channel; a longer frame is refused and
    // warned, never cut.
    void HdlcPhysicalDataRequest(KDevice* device, uint32_t link, const void* data,
                                 uint32_t length) override;

    // ---- GSM modems of the board
    static constexpr uint8_t CmdModemTx = 'M';
    static constexpr uint8_t CmdModemControl = 78;
    static constexpr uint32_t ModemEnable = 12;
    static constexpr uint32_t ModemDisable = 10;
    static constexpr size_t MaxAtCommand = 252;
    // One line to the channel's modem ('M', channel, length, text and, with
    // eol, CR); a text longer than MaxAtCommand throws.
    void SendAtCommand(const KChannelRef& channel, const char* command, bool eol) override;
    // The board's modem control command; a failure is only warned.
    void SendModemControl(const KChannelRef& channel, uint32_t value) override;
    void EnableModem(const KChannelRef& channel) override;
    void DisableModem(const KChannelRef& channel) override;

    // The board command that the device's definition row of the API command
    // maps `code` to, for the channel; a failure is only warned.
    void SendFirmwareMappedCommand(const KChannelRef& channel, uint32_t code);

    // ---- Board tone codes
    // The tone class (KMixerTone) of a board tone code; another code throws.
    static int TranslateFrequency(uint32_t code);
    // The board tone code of a detector's report: silence 0xFF, voice and
    // custom tones 0xEE, the end of a call-progress tone 0xE8, else by
    // frequency; another frequency throws KTemplateException<KApi>.
    static uint8_t TranslateFrequency(const KFreqDetectedData& data);
    // The frequencies of a board tone code, 0 and 0 for codes without any.
    static void RetrieveFrequencies(uint32_t code, uint32_t* first, uint32_t* second);
    // The digit of a keypad code; 0 for a byte that is none.
    static char DtmfToAscii(uint8_t code);

    // ---- Channel event decoders that the board classes bind to their
    // event rows; each answers 0.
    // A keypad code in byte 2 is a DTMF digit, any other byte a tone code.
    static void OnCLH_DTMF_DETECTADO(KChannelRef& channel, uint8_t* event, uint32_t tick);
    static int OnCLH_INDIC_TARIFACAO(KChannelRef* channel, uint8_t* event);
    static int OnCLH_LIBERACAO(KChannelRef* channel, uint8_t* event);
    // The event code is the failure cause.
    static int OnCLH_FALHA_E1(KChannelRef* channel, uint8_t* event);
    static int OnCLH_DEST_NAO_ATENDE(KChannelRef* channel, uint8_t* event);
    static int OnCLH_FIM_TRANS_DTMF(KChannelRef* channel, uint8_t* event);
    static int OnCLH_PULSO_DETECTADO(KChannelRef* channel, uint8_t* event);
    // FXO boards: seizure (the monitored telephone off hook), ring on or
    // off in byte 2 (ignored until 2000 ms after the library's start),
    // polarity reversal and line sense (byte 2 = 1: sensed). A channel of
    // another class throws.
    static constexpr uint32_t RingBlindTimeMs = 2000;
    static int OnCLH_OCUPACAO(KChannelRef* channel, uint8_t* event);
    static int OnCLH_RING(KChannelRef* channel, uint8_t* event);
    static int OnCLH_INVERSAO_POLARIDADE(KChannelRef* channel, uint8_t* event);
    static int OnCLH_ESTADO_DA_LINHA(KChannelRef* channel, uint8_t* event);
    // Byte 2 below 16: new ABCD bits of a CAS line; from 16 on: the MFC
    // signal in its low nibble, for the E1 channel's signalling.
    static int OnCLH_SINALIZACAO_CAS(KChannelRef* channel, uint8_t* event);
    // GSM boards: one modem byte in byte 2 (PCI), or a block of byte 2 x 256
    // + byte 3 bytes from byte 4 on (USB; its device checks the block
    // against the event's length); each byte to the channel's modem link.
    static int OnCLH_RECV_FROM_MODEM(KChannelRef* channel, uint8_t* event);
    static int OnCLH_RECV_BLK_FROM_MODEM(KChannelRef* channel, uint8_t* event);

private:
    void SendLinkCommand(uint8_t code, uint32_t link);
    void SendSlotCommand(const KChannelRef& channel, uint8_t subCode);

    KMixerDevice& device;
};
