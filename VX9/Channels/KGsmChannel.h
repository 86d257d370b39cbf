#pragma once
// A GSM modem channel. It owns the modem and its link (gsm/), which
// assembles the modem's bytes into lines, writes the AT lines through the
// device's message handler and turns the modem's reports into events; the
// call commands, the status and queries of the channel are not built yet.

#include <cstdint>
#include <memory>

#include "VX9/Channels/KBasicChannel.h"
#include "gsm/KGsmChannelLink.h"

class KGsmChannel : public KBasicChannel<KMixerChannel>, public KGsmChannelPort {
public:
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
    const KGsmProfile& GetProfile() override;
    rozozi::kstring GetPin() override;
    unsigned GetDtmfGenTime() override { return 100; }
    void ChannelLog(KLogLevel level, const rozozi::kstring& text) override;
    void GsmLog(KLogLevel level, const rozozi::kstring& text) override;
    void ModemLog(KLogLevel level, const rozozi::kstring& text) override;
    bool IsLogActive(KLogLevel level) override { return GsmLogger.IsActive(level); }
    void MonitorNotice(const rozozi::kstring& text) override;

private:
    KChannelRef Self() const;

    std::unique_ptr<KGsmChannelLink> link;
};
