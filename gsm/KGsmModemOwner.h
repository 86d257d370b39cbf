#pragma once
// What a GSM modem needs of the channel that owns it: writing a line to the
// modem, the reports to the application, the reset procedure, the channel's
// settings and its log. The GSM channel implements it; the modem never
// reaches the channel otherwise.

#include <cstdint>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

struct KGsmProfileKeys;
struct SmsRecvInfo;
struct UssdRecvInfo;

class KGsmModemOwner {
public:
    virtual ~KGsmModemOwner() = default;

    // Writes one line to the modem; eol adds the line terminator. A secret
    // line (the SIM PIN) never reaches a log as it stands. False when the
    // line could not be written (the modem then ends its command as ERROR).
    virtual bool DispatchATCommand(const rozozi::kstring& line, bool eol, bool secret) = 0;
    // The next count bytes from the modem are one line as they stand (the
    // body of a text-mode message, which may hold line ends).
    virtual void SetRawByteCount(int count) = 0;

    // Call, SMS and channel reports. The calls that carry no cause report
    // the modem's last failure cause (KGsmModem::GetLastError).
    virtual void IndSeizureStart() = 0;
    virtual void IndNewCallEvent(const char* dest, const char* orig) = 0;
    virtual void IndConnect() = 0;
    virtual void IndCallSuccess() = 0;
    virtual void IndCallFail(int cause) = 0;
    virtual void IndDisconnect() = 0;
    virtual void IndRelease() = 0;
    virtual void IndChannelFail(int cause) = 0;
    virtual void IndNewSMS() = 0;
    virtual void IndSMSInfo(const SmsRecvInfo& info) = 0;
    virtual void IndSMSSendResult() = 0;
    virtual void IndUSSDSendResult() = 0;
    virtual void IndNewUSSD(const UssdRecvInfo& info) = 0;
    virtual void IndCallWaitingState(int state, bool missed) = 0;
    virtual void IndMissedCall(const char* orig) = 0;
    virtual void IndSIMSelectionFinished(bool success) = 0;

    // The channel's reset procedure: 0 when it began, 7 while one runs.
    virtual int ResetModem() = 0;
    // The PIN configured for this modem, empty when none.
    virtual rozozi::kstring GetPinFromSys() = 0;
    // The DTMF generation time of the channel, ms.
    virtual unsigned GetDtmfGenTime() = 0;
    virtual void DescribeModem() = 0;
    virtual void CheckModemDevice() = 0;
    virtual void LogModemAnomaly(const char* name) = 0;
    // The channel's device is an Ethernet-attached module.
    virtual bool IsOBX() = 0;
    // The signalling profile of the channel's group.
    virtual const KGsmProfileKeys& GetProfile() = 0;

    // One line of the channel's GSM log, with the channel's prefix; the
    // modem formats a line only when its level is written.
    virtual void GsmLog(KLogLevel level, const rozozi::kstring& text) = 0;
    virtual bool IsGsmLogActive(KLogLevel level) = 0;
};
