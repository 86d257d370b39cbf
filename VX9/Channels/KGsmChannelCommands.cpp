// The GSM channel's commands: the handlers of the GSM command rows, the call
// operations and the checks of their parameters. Every check runs before
// anything is stored or sent, so that a refused command changes nothing.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ROzozi/KParser.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KMonitor.h"

namespace {

// A key counts as given when present with a value.
bool Given(const char* value) {
    return value && *value;
}

bool IsOneOf(const char* word, std::initializer_list<const char*> words) {
    for (const char* listed : words)
        if (std::strcmp(word, listed) == 0)
            return true;
    return false;
}

// A service centre or own number: every '+' dropped, then at most 20 of
// the digits, '*' and '#'; false for anything else.
bool StoredNumber(const char* text, std::string& number) {
    number.clear();
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '+')
            number += *p;
    if (number.size() > KGsmChannel::MaxAddress)
        return false;
    for (char c : number)
        if (!isdigit(static_cast<unsigned char>(c)) && c != '*' && c != '#')
            return false;
    return true;
}

const char* Text(VX9_COMMAND* command) {
    return static_cast<const char*>(command->Params);
}

}  // namespace

// ---- Handlers ------------------------------------------------------------------

template <typename Params, typename Operation>
int KGsmChannel::WithParams(const KChannelRef& channel, VX9_COMMAND* command, const char* name,
                            Operation operation) {
    // A disposed or foreign channel throws to the front end, which answers 5.
    KTChannelRef<KGsmChannel> typed(channel);
    KGsmChannel& gsm = *typed.operator->();
    try {
        Params params(static_cast<char*>(command->Params));
        return operation(gsm, params);
    } catch (const KParserException& error) {
        gsm.Log(klNotice, "%s: %s", name, error.what());
    } catch (const KBaseException& error) {
        if (Monitor)
            Monitor->Warning("%s: %s", name, error.what());
    }
    return ksInvalidParams;
}

int KGsmChannel::CmdGetSMS(const KChannelRef& channel, VX9_COMMAND* command) {
    return WithParams<KGetSMSParams>(channel, command, "CM_GET_SMS",
                                     [](KGsmChannel& gsm, KGetSMSParams& p) { return gsm.GetSMS(&p); });
}

int KGsmChannel::CmdSendSMS(const KChannelRef& channel, VX9_COMMAND* command) {
    return WithParams<KSMSParams>(channel, command, "CM_SEND_SMS",
                                  [](KGsmChannel& gsm, KSMSParams& p) { return gsm.SendSMS(&p); });
}

int KGsmChannel::CmdSendUSSD(const KChannelRef& channel, VX9_COMMAND* command) {
    return WithParams<KUSSDParams>(channel, command, "CM_SEND_USSD",
                                   [](KGsmChannel& gsm, KUSSDParams& p) { return gsm.SendUSSD(&p); });
}

int KGsmChannel::CmdSetPhoneBook(const KChannelRef& channel, VX9_COMMAND* command) {
    return WithParams<KPhoneBookParams>(
        channel, command, "CM_GSM_SET_PHONEBOOK",
        [](KGsmChannel& gsm, KPhoneBookParams& p) { return gsm.SetPhoneBook(&p); });
}

int KGsmChannel::CmdSetCallWaiting(const KChannelRef& channel, VX9_COMMAND* command) {
    return WithParams<KCallWaitingParams>(
        channel, command, "CM_GSM_SET_CALL_WAITING",
        [](KGsmChannel& gsm, KCallWaitingParams& p) { return gsm.SetCallWaiting(&p); });
}

int KGsmChannel::CmdPrepareSMS(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KGsmChannel> gsm(channel);
    return gsm->PrepareSMS(Text(command));
}

int KGsmChannel::CmdSendToModem(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KGsmChannel> gsm(channel);
    return gsm->SendToModem(Text(command));
}

int KGsmChannel::CmdCheckForNewSMS(const KChannelRef& channel, VX9_COMMAND*) {
    KTChannelRef<KGsmChannel> gsm(channel);
    return gsm->CheckSMS();
}

int KGsmChannel::CmdSelectSIMCard(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KGsmChannel> gsm(channel);
    return gsm->SelectSimCard(Text(command));
}

int KGsmChannel::CmdGetCallWaitingStatus(const KChannelRef& channel, VX9_COMMAND*) {
    KTChannelRef<KGsmChannel> gsm(channel);
    return gsm->GetCallWaitingStatus();
}

int KGsmChannel::CmdResetModem(const KChannelRef& channel, VX9_COMMAND*) {
    KTChannelRef<KGsmChannel> gsm(channel);
    return gsm->ResetModem();
}

// ---- Calls ---------------------------------------------------------------------

int32_t KGsmChannel::MakeCall(KMakeCallParams* params) {
    const char* destination = params ? params->Value(0) : nullptr;
    if (!Given(destination))
        return ksInvalidParams;
    // A ';' or a line end in the number would add an AT command.
    if (!KGsmModem::IsDialString(destination)) {
        Log(klNotice, "MakeCall: dest_addr is not a number that can be dialled");
        return ksInvalidParams;
    }
    const char* origin = params->Value(1);
    if (origin && std::strcmp(origin, "restricted") != 0)
        return ksInvalidParams;
    if (callStatus == kcsFail)
        return ksFail;
    if (callStatus != kcsFree)
        return ksInvalidState;
    Trace("MakeCall(%s%s)", destination, origin ? ", restricted" : "");
    const int result = Modem().MakeCall(destination, origin != nullptr);
    if (result != ksSuccess) {
        IncStatistic(15);
        return result;
    }
    OnCallBegin(kcsOutgoing);
    return ksSuccess;
}

int32_t KGsmChannel::Connect(KConnectParams*) {
    // Waiting and Calling are the call states with bit 1 set.
    if ((Modem().GetCallState() & 2) == 0) {
        Trace("CM_CONNECT without waiting call");
        return ksInvalidState;
    }
    Trace("Connect()");
    return Modem().Connect();
}

int32_t KGsmChannel::Disconnect(KDisconnectParams*) {
    if (callStatus == kcsFail) {
        Trace("CM_DISCONNECT on kcsFail");
        return ksFail;
    }
    if (callStatus != kcsIncoming && callStatus != kcsOutgoing) {
        Trace("CM_DISCONNECT while not kcsIncoming nor kcsOutgoing");
        return ksInvalidState;
    }
    Trace("Disconnect()");
    return Modem().Disconnect();
}

// ---- SMS -----------------------------------------------------------------------

int KGsmChannel::SMSCodingParam(const char* text, bool legacy) {
    if (!Given(text) || std::strcmp(text, "gsm0338") == 0)
        return 7;
    if (IsOneOf(text, {"iso88591", "text"}))
        return legacy ? 7 : -1;
    if (std::strcmp(text, "binary") == 0)
        return 8;
    if (IsOneOf(text, {"user", "8-bits"}))
        return legacy ? 8 : -1;
    if (std::strcmp(text, "ucs2") == 0)
        return 16;
    if (std::strcmp(text, "pdu") == 0)
        return 0;
    return -1;
}

int KGsmChannel::SendSMS(KSMSParams* p) {
    if (Modem().GetSmsWriteState() != mswIdle)
        return ksBusy;
    SmsSendInfo record;
    record.textCoding = Modem().DefaultTextCoding();
    const char* textCoding = p->Value(7);
    int coding;
    if (Given(textCoding) || Given(p->Value(8))) {
        if (Given(p->Value(1)))
            return ksInvalidParams;
        coding = SMSCodingParam(p->Value(8), false);
    } else {
        coding = SMSCodingParam(p->Value(1), true);
    }
    if (coding < 0)
        return ksInvalidParams;
    record.coding = coding;
    if (Given(textCoding)) {
        if (!IsOneOf(textCoding, {"hex", "iso8859-1", "utf-8", "pdu"}))
            return ksInvalidParams;
        if (std::strcmp(textCoding, "hex") == 0 && coding != 8)
            return ksInvalidParams;
        record.textCoding = textCoding;
    }
    const char* to = p->Value(0);
    if (!Given(to)) {
        // A ready PDU carries its destination.
        if (coding != 0)
            return ksInvalidParams;
    } else {
        if (!KGsmModem::IsDialString(to))
            return ksInvalidParams;
        std::strncpy(record.to, to, sizeof record.to - 1);
    }
    record.alert = p->IsValueTrue(6);
    record.confirm = p->IsValueTrue(5);
    if (Given(p->Value(4))) {
        // Base prefixes as strtol reads them; no number reads as 0.
        const long port = std::strtol(p->Value(4), nullptr, 0);
        if (port < 0 || port > 65535)
            return ksInvalidParams;
        record.port = static_cast<int>(port);
    }
    if (Given(p->Value(9))) {
        std::string centre;
        if (!StoredNumber(p->Value(9), centre))
            return ksInvalidParams;
        std::strncpy(record.sc, centre.c_str(), sizeof record.sc - 1);
    }
    std::lock_guard<std::recursive_mutex> hold(channelMutex);
    record.text = textPrepared ? preparedText.c_str() : nullptr;
    record.length = static_cast<int>(preparedText.size());
    smsSend = record;
    Trace("SendSMS(to=%s coding=%d text_coding=%s)", record.to, record.coding,
          record.textCoding.c_str());
    return Modem().SendSMS(smsSend);
}

int KGsmChannel::PrepareSMS(const char* text) {
    if (Modem().GetSmsWriteState() != mswIdle)
        return ksBusy;
    const size_t length = text ? std::strlen(text) : 0;
    if (length > MaxSmsText)
        return ksInvalidParams;
    Trace("PrepareSMS(%zu bytes)", length);
    std::lock_guard<std::recursive_mutex> hold(channelMutex);
    preparedText.assign(text ? text : "", length);
    textPrepared = true;
    return ksSuccess;
}

SmsSendInfo KGsmChannel::GetSmsSend() {
    std::lock_guard<std::recursive_mutex> hold(channelMutex);
    return smsSend;
}

int KGsmChannel::GetSMS(KGetSMSParams* p) {
    if (callStatus == kcsFail)
        return ksFail;
    const char* coding = p->Value(0);
    if (Given(coding) && !IsOneOf(coding, {"iso8859-1", "utf-8", "pdu"}))
        return ksInvalidParams;
    Trace("GetSMS()");
    return Modem().ListUnreadSMS(Given(coding) ? coding : "");
}

int KGsmChannel::CheckSMS() {
    Trace("CheckSMS()");
    return Modem().CheckUnreadSMS();
}

// ---- USSD, call waiting, own number, SIM, raw commands ---------------------------

int KGsmChannel::SendUSSD(KUSSDParams* p) {
    if (!p->Value(0) || !p->Value(1) || !p->Value(2))
        return ksInvalidParams;
    const unsigned long code = std::strtoul(p->Value(0), nullptr, 10);
    const unsigned long coding = std::strtoul(p->Value(2), nullptr, 10);
    if (code > 2 || coding > 255 || p->Value(0)[0] == '-' || p->Value(2)[0] == '-')
        return ksInvalidParams;
    UssdSendInfo info;
    info.ussdCode = static_cast<int32_t>(code);
    info.ussdString = p->Value(1);
    info.ussdCoding = static_cast<int32_t>(coding);
    return Modem().SendUSSD(info);
}

int KGsmChannel::SetCallWaiting(KCallWaitingParams* p) {
    Trace("SetCallWaiting(%s)", p->Value(0) ? p->Value(0) : "");
    const char* mode = p->Value(0);
    if (!mode)
        return ksInvalidParams;
    if (std::strcmp(mode, "missed_call") == 0)
        return Modem().EnableCallWaiting(true);
    if (IsOneOf(mode, {"disable", "disabled", "false"}))
        return Modem().EnableCallWaiting(false);
    return ksInvalidParams;
}

int KGsmChannel::GetCallWaitingStatus() {
    return Modem().GetCallWaitingState();
}

int KGsmChannel::SetPhoneBook(KPhoneBookParams* p) {
    std::string number;
    if (!StoredNumber(p->Value(0), number))
        return ksInvalidParams;
    return Modem().SetPhoneNumber(number.c_str());
}

int KGsmChannel::SelectSimCard(const char* text) {
    if (simCardCount <= 1)
        return ksNotAvailable;
    if (!text || !isdigit(static_cast<unsigned char>(text[0])))
        return ksInvalidParams;
    const unsigned slot = static_cast<unsigned>(std::strtoul(text, nullptr, 10) % 256);
    if (slot >= simCardCount)
        return ksInvalidParams;
    // The modem's switch lines reach fewer slots on some dialects.
    if (static_cast<int>(slot) >= Modem().Modem()->SelectableSimSlots()) {
        Log(klNotice, "CM_SIM_CARD_SELECT: slot %u cannot be selected on this modem", slot);
        return ksInvalidParams;
    }
    return Modem().ChangeSimCard(static_cast<int>(slot), false);
}

int KGsmChannel::SendToModem(const char* text) {
    if (!Given(text))
        return ksInvalidParams;
    const size_t length = std::strlen(text);
    if (length > MaxModemCommand)
        return ksInvalidParams;
    // One command stays one line: a line end or Ctrl-Z would let the rest
    // reach the modem as commands or message bodies of their own.
    for (size_t n = 0; n < length; ++n)
        if (iscntrl(static_cast<unsigned char>(text[n]))) {
            Log(klNotice, "CM_SEND_TO_MODEM: control character 0x%02X refused",
                static_cast<unsigned char>(text[n]));
            return ksInvalidParams;
        }
    return Modem().EnqueueATCommand(rozozi::kstring(text), ModemCommandTimeout);
}
