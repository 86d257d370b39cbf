#pragma once
// A GSM modem channel. It owns the modem and its link (gsm/), which
// assembles the modem's bytes into lines, writes the AT lines through the
// device's message handler and turns the modem's reports into events. The
// channel gives the application its side: the GSM commands with their
// parameter checks, the call operations, the channel status, the GSM status
// record, the text queries and the call statistics by clearing cause.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "VX9/Channels/KBasicChannel.h"
#include "gsm/KGsmChannelLink.h"
#include "gsm/SmsSendInfo.h"

class KSMSParams;
class KGetSMSParams;
class KUSSDParams;
class KCallWaitingParams;
class KPhoneBookParams;

class KGsmChannel : public KBasicChannel<KMixerChannel>, public KGsmChannelPort {
public:
    // A raw AT command with its CR fits the board's 255-byte line.
    static constexpr size_t MaxModemCommand = 251;
    static constexpr size_t MaxSmsText = 38760;
    static constexpr uint32_t ModemCommandTimeout = 30000;
    static constexpr size_t MaxAddress = 20;

    explicit KGsmChannel(KChannelGroup* group);
    ~KGsmChannel() override;

    // The channel's own lines, the modem state machine's and the lines
    // exchanged with the modem, all in the gsm log.
    static KLogger Logger;
    static KLogger GsmLogger;
    static KLogger ModemLogger;
    KLogger* GetLogger() const override { return &Logger; }

    // ---- The framework and the transports
    void StartUp() override;
    void OnPhysicalFail(int32_t& cause) override;
    void HandleRecvByteFromModem(unsigned char byte) { link->HandleRecvByteFromModem(byte); }
    void HandleSimPD(unsigned char state) { link->HandleSimPD(state); }
    // The modem device of the module this channel's modem sits on, as the
    // module's descriptor gives it; 0 for none.
    void SetObxModemDevice(uint32_t modemDevice) { link->SetObxModemDevice(modemDevice); }
    uint32_t GetObxModemDevice() const { return link->GetObxModemDevice(); }
    int ResetModem() { return link->ResetModem(); }
    void ShutdownSignal() { link->ShutdownSignal(); }
    KGsmModem& Modem() { return link->Modem(); }
    KGsmChannelLink& Link() { return *link; }
    // The SIM slots the modem can switch between; the device sets 2 or 4
    // where the board has a switch (and the modem then drives it).
    void SetSimCardCount(unsigned count);
    unsigned GetSimCardCount() const { return simCardCount; }
    // Queues the modem's DTMF command (USB boards send DTMF so).
    int SendModemDtmf(char digit) { return Modem().SendDtmf(digit); }

    // ---- The command handlers the GSM devices write into their rows
    static int CmdGetSMS(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdPrepareSMS(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendSMS(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendToModem(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdCheckForNewSMS(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendUSSD(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSelectSIMCard(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSetPhoneBook(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSetCallWaiting(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdGetCallWaitingStatus(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdResetModem(const KChannelRef& channel, VX9_COMMAND* command);

    // ---- Operations (API result codes; a refusal changes nothing)
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Connect(KConnectParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int SendSMS(KSMSParams* params);
    int PrepareSMS(const char* text);
    int GetSMS(KGetSMSParams* params);
    int CheckSMS();
    int SendUSSD(KUSSDParams* params);
    int SetCallWaiting(KCallWaitingParams* params);
    int GetCallWaitingStatus();
    int SetPhoneBook(KPhoneBookParams* params);
    int SelectSimCard(const char* text);
    int SendToModem(const char* text);
    // The send record's coding of a coding word, -1 for none (legacy: the
    // words of sms_coding).
    static int SMSCodingParam(const char* text, bool legacy);
    // The SMS record the last accepted CM_SEND_SMS filled.
    SmsSendInfo GetSmsSend();

    std::string GetICCID();
    std::string GetIMSI();
    std::string GetPhoneNumber();
    int GetCallWaitingState();
    bool Connected();

    // ---- Status and queries
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    void GetGsmStatus(VX9_GSM_CHANNEL_STATUS* status);
    // The record of a device's channel; a channel that is not a GSM channel
    // throws "Invalid channel conversion to %s.".
    static void GsmStatusOf(KDevice& device, int channel, VX9_GSM_CHANNEL_STATUS* status);
    // "device.channel.key" after "vx9.Status.GSMChannel.".
    static int QueryInformation(const char* query, char* answer, unsigned size);
    using Lookup = std::function<KChannelRef(uint32_t device, uint32_t channel)>;
    // The channel of a query; null goes back to the device manager's.
    static void SetLookup(Lookup lookup);

    // ---- Statistics
    void IncStatByCause(unsigned cause) override;
    void IncGeneralCallStat(const VX9_EVENT* event) override;

    // ---- The link's port
    void SendAtCommand(const char* line, bool eol) override;
    void EnableModem() override;
    void DisableModem() override;
    void SendModemControl(uint32_t value) override;
    void GsmLedControl(char state) override;
    void QueueEvent(int code, int addInfo, const void* bytes, size_t size) override;
    void QueueTextEvent(int code, int addInfo, const rozozi::kstring& text) override;
    void RaiseSeizureStart() override { KMixerChannel::NotifySeizureStart(0, 0); }
    void RaiseNewCall(const char* dest, const char* orig) override;
    void RaiseConnect() override { KMixerChannel::NotifyConnect("", 0, 0); }
    void RaiseCallSuccess() override { KMixerChannel::NotifyCallSuccess("", 0); }
    void RaiseCallFail(int cause) override { KMixerChannel::NotifyCallFail(cause, 0); }
    void RaiseDisconnect(int cause) override { KMixerChannel::NotifyDisconnect("", cause, 0); }
    void RaiseRelease() override { KMixerChannel::NotifyRelease(0, 0); }
    void RaiseChannelFail(int cause) override { KMixerChannel::NotifyChannelFail(cause); }
    void StopAutoFeatures() override;
    bool IsBoard() override;
    unsigned DeviceSerial() override;
    unsigned ChannelIndex() override { return number; }
    const KGsmProfileKeys& GetProfile() override;
    rozozi::kstring GetPin() override;
    unsigned GetDtmfGenTime() override;
    void ChannelLog(KLogLevel level, const rozozi::kstring& text) override;
    void GsmLog(KLogLevel level, const rozozi::kstring& text) override;
    void ModemLog(KLogLevel level, const rozozi::kstring& text) override;
    bool IsLogActive(KLogLevel level) override { return GsmLogger.IsActive(level); }
    void MonitorNotice(const rozozi::kstring& text) override;

private:
    KChannelRef Self() const;
    // Runs a handler of key="value" parameters: a parse error is a Notice
    // line, any other failure an API monitor warning, both answer 5.
    template <typename Params, typename Operation>
    static int WithParams(const KChannelRef& channel, VX9_COMMAND* command, const char* name,
                          Operation operation);

    std::unique_ptr<KGsmChannelLink> link;
    unsigned simCardCount = 1;
    // Guards the prepared SMS text and the send record that points to it.
    std::recursive_mutex channelMutex;
    std::string preparedText;
    bool textPrepared = false;
    SmsSendInfo smsSend;
};
