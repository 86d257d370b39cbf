#include "gsm/KGsmChannelLink.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <exception>

#include "ROzozi/TimerManager.h"
#include "gsm/KGsmHost.h"
#include "gsm/KModemDescriptor.h"
#include "gsm/SmsRecvInfo.h"
#include "gsm/UssdRecvInfo.h"
#include "vx9results.h"

const char* KGsmEventName(KGsmEvent event) {
    switch (event) {
    case kgeRecvFromModem: return "EV_RECV_FROM_MODEM";
    case kgeNewSms: return "EV_NEW_SMS";
    case kgeSmsInfo: return "EV_SMS_INFO";
    case kgeSmsData: return "EV_SMS_DATA";
    case kgeSmsSendResult: return "EV_SMS_SEND_RESULT";
    case kgeSimSelectionFinished: return "EV_SIM_SELECTION_FINISHED";
    case kgeNewUssd: return "EV_NEW_USSD";
    case kgeUssdSendResult: return "EV_USSD_SEND_RESULT";
    case kgeGsmMissedCall: return "EV_GSM_MISSED_CALL";
    case kgeGsmCallWaitingStatus: return "EV_GSM_CALL_WAITING_STATUS";
    }
    return "EV_UNKNOWN";
}

namespace {

const char* SmsCodingWord(int coding) {
    switch (coding) {
    case 8: return "binary";
    case 16: return "ucs2";
    case 0: return "pdu";
    default: return "gsm0338";
    }
}

}  // namespace

// The hardware calls of timer callbacks and resets: a refusal is logged and
// the link goes on (the timer thread must not see it).
template <typename Call>
void KGsmChannelLink::Guarded(const char* operation, Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        ModemLog(klWarning, "%s exception: %s", operation, error.what());
    }
}

KGsmChannelLink::KGsmChannelLink(KGsmChannelPort& channelPort)
    : port(channelPort),
      timerTarget(std::make_shared<KGsmTimerTarget<KGsmChannelLink>>(this)) {
    modem = std::make_unique<KGsmModem>(*this);
}

KGsmChannelLink::~KGsmChannelLink() {
    {
        std::lock_guard<std::recursive_mutex> hold(timerTarget->lock);
        timerTarget->object = nullptr;
    }
    for (unsigned* timer :
         {&ledTimer, &watchdogTimer, &restartEnableTimer, &restartDelayTimer, &resetTimer})
        StopTimer(*timer);
    modem.reset();
}

// --- timers

void KGsmChannelLink::RestartTimer(unsigned& timer, uint32_t ms, TimerMember member) {
    std::lock_guard<std::mutex> hold(timerTarget->ids);
    if (timer != TimerManager::INVALID_TIMER_ID)
        delete static_cast<KGsmTimer<KGsmChannelLink>*>(TimerManager::instance()->stopTimer(timer));
    timer = TimerManager::INVALID_TIMER_ID;
    if (!KGsmHost::Running())
        return;
    auto* record = new KGsmTimer<KGsmChannelLink>(timerTarget, member, 0);
    timer = TimerManager::instance()->startTimer(ms, record,
                                                 &KGsmTimer<KGsmChannelLink>::TimerCallback);
    if (timer == TimerManager::INVALID_TIMER_ID)
        delete record;
    else
        record->id = timer;
}

void KGsmChannelLink::StopTimer(unsigned& timer) {
    std::lock_guard<std::mutex> hold(timerTarget->ids);
    if (timer == TimerManager::INVALID_TIMER_ID)
        return;
    delete static_cast<KGsmTimer<KGsmChannelLink>*>(TimerManager::instance()->stopTimer(timer));
    timer = TimerManager::INVALID_TIMER_ID;
}

bool KGsmChannelLink::BeginTimer(unsigned id, unsigned) {
    // A fired timer is no longer running: a later stop must not reach a
    // timer of the same id.
    std::lock_guard<std::mutex> hold(timerTarget->ids);
    for (unsigned* timer :
         {&ledTimer, &watchdogTimer, &restartEnableTimer, &restartDelayTimer, &resetTimer})
        if (*timer == id)
            *timer = TimerManager::INVALID_TIMER_ID;
    return true;
}

// --- line assembly

void KGsmChannelLink::HandleRecvByteFromModem(unsigned char byte) {
    auto store = [&] {
        if (lineLength <= MaxLineLength - 1)
            lineBuffer[lineLength++] = static_cast<char>(byte);
    };
    if (rawByteCount > 0) {
        --rawByteCount;
        store();
        return;
    }
    if (byte == '\r')
        return;
    if (byte == '\n') {
        if (lineLength > 0)
            EndLine();
        return;
    }
    store();
    if (byte == '>' && modem->GetSmsWriteState() != mswIdle)
        EndLine();  // the prompt for an SMS body comes without a line end
}

void KGsmChannelLink::EndLine() {
    RestartTimer(watchdogTimer, WatchdogPeriod, &KGsmChannelLink::WatchDogTimerCallBack);
    lineBuffer[lineLength++] = '\0';
    const std::string line(lineBuffer);
    // An echoed SIM command shows no secret, in the log nor in the event.
    const std::string shown = MaskSecrets(line);
    ModemLog(klTrace, "RX : %s", shown.c_str());
    modem->ReceiveMessage(line.c_str());
    port.QueueEvent(kgeRecvFromModem, 0, shown.c_str(), shown.size() + 1);
    lineLength = 0;
}

void KGsmChannelLink::SetRawByteCount(int count) {
    // The header's count is outside data: it never takes more than a line.
    rawByteCount = std::min<int>(count, static_cast<int>(MaxLineLength));
}

std::string KGsmChannelLink::MaskSecrets(const std::string& line) {
    static const char* const commands[] = {"+CPIN=", "+CPWD=", "+CLCK="};
    std::string upper(line);
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string shown;
    size_t from = 0;
    while (from < line.size()) {
        size_t at = std::string::npos;
        const char* found = nullptr;
        for (const char* command : commands) {
            const size_t where = upper.find(command, from);
            if (where < at) {
                at = where;
                found = command;
            }
        }
        if (!found)
            break;
        size_t secret = at + strlen(found);
        const size_t end = std::min(upper.find(';', secret), line.size());
        if (found == commands[2]) {
            // The facility and the mode stay readable; the password follows
            // the second comma.
            for (int commas = 0; commas < 2 && secret < end; ++secret)
                commas += line[secret] == ',';
        }
        shown.append(line, from, secret - from);
        if (secret < end)
            shown += "****";
        from = end;
    }
    if (from < line.size())
        shown.append(line, from, std::string::npos);
    return shown;
}

// --- writing

bool KGsmChannelLink::DispatchATCommand(const rozozi::kstring& line, bool eol, bool secret) {
    // A secret line with no secret of a SIM command shows nothing of itself.
    const std::string masked = MaskSecrets(line);
    const std::string shown = secret && masked == line ? std::string("****") : masked;
    ModemLog(klTrace, "TX : %s%s", shown.c_str(), eol ? "" : " <no EOL>");
    try {
        port.SendAtCommand(line.c_str(), eol);
    } catch (const std::exception& error) {
        ModemLog(klWarning, "TX refused: %s", error.what());
        return false;
    }
    return true;
}

// --- reports

void KGsmChannelLink::IndSeizureStart() { port.RaiseSeizureStart(); }

void KGsmChannelLink::IndNewCallEvent(const char* dest, const char* orig) {
    Trace("IndNewCall(%s,%s)", dest ? dest : "", orig ? orig : "");
    port.RaiseNewCall(EscapeValue(dest).c_str(), EscapeValue(orig).c_str());
}

void KGsmChannelLink::IndConnect() { port.RaiseConnect(); }
void KGsmChannelLink::IndCallSuccess() { port.RaiseCallSuccess(); }

void KGsmChannelLink::IndCallFail(int cause) {
    Trace("IndCallFail(%d)", cause);
    port.RaiseCallFail(cause);
    port.IncStatByCause(static_cast<unsigned>(cause));
}

void KGsmChannelLink::IndDisconnect() {
    const unsigned cause = modem->GetLastError();
    port.RaiseDisconnect(static_cast<int>(cause));
    port.IncStatByCause(cause);
}

void KGsmChannelLink::IndRelease() { port.RaiseRelease(); }
void KGsmChannelLink::IndChannelFail(int cause) { port.RaiseChannelFail(cause); }

void KGsmChannelLink::IndNewSMS() {
    Trace("IndNewSMS()");
    port.QueueTextEvent(kgeNewSms, 0, "");
}

void KGsmChannelLink::IndSMSInfo(const SmsRecvInfo& info) {
    Trace("IndSMSInfo(...)");
    const char* coding = SmsCodingWord(info.coding);
    rozozi::kstring text;
    switch (info.type) {
    case 1: {
        rozozi::kstring header, concat, alert;
        if (info.dataHeader)
            header = " sms_data_header=\"TRUE\"";
        if (info.concatParts != 0)
            concat.Format(" sms_concat=\"TRUE\" sms_concat_ref=\"%d\" sms_concat_part_id=\"%d\" "
                          "sms_concat_parts=\"%d\"",
                          info.concatRef, info.concatPartId, info.concatParts);
        if (info.alert)
            alert = " sms_alert=\"TRUE\"";
        text.Format("sms_type=\"message\" sms_from=\"%s\" sms_date=\"%s\" sms_size=\"%d\" "
                    "sms_coding=\"%s\"%s%s%s sms_text_coding=\"%s\" sms_pdu_coding=\"%s\"",
                    EscapeValue(info.from).c_str(), EscapeValue(info.date).c_str(), info.size,
                    coding, header.c_str(), concat.c_str(), alert.c_str(),
                    EscapeValue(info.textCoding.c_str()).c_str(), coding);
        break;
    }
    case 2:
        text.Format("sms_type=\"confirm\" sms_reference=\"%d\" sms_from=\"%s\" sms_date=\"%s\" "
                    "sms_sc_date=\"%s\" sms_status=\"%d\"",
                    info.reference, EscapeValue(info.from).c_str(),
                    EscapeValue(info.date).c_str(), EscapeValue(info.scDate).c_str(),
                    info.status);
        break;
    case 3:
        text.Format("sms_type=\"broadcast\" sms_serial=\"%d\" sms_id=\"%d\" sms_page=\"%d\" "
                    "sms_page_count=\"%d\" sms_size=\"%d\" sms_coding=\"%s\"",
                    info.serial, info.id, info.page, info.pageCount, info.size, coding);
        break;
    default: return;
    }
    port.QueueTextEvent(kgeSmsInfo, 0, text);
    port.QueueTextEvent(kgeSmsData, 0, info.text);
}

void KGsmChannelLink::IndSMSSendResult() {
    const std::string reference = modem->GetSmsReference();
    const int cause = static_cast<int>(modem->GetLastError());
    Trace("IndSMSSendResult(%s,%d)", reference.c_str(), cause);
    rozozi::kstring text;
    if (!reference.empty())
        text.Format("sms_reference=\"%s\"", EscapeValue(reference.c_str()).c_str());
    port.QueueTextEvent(kgeSmsSendResult, cause, text);
    modem->ClearSmsReference();
}

void KGsmChannelLink::IndNewUSSD(const UssdRecvInfo& info) {
    Trace("IndNewUSSD(status=\"%s\" string=\"%s\" coding=\"%s\")", info.ussdStatus.c_str(),
          info.ussdString.c_str(), info.ussdCoding.c_str());
    rozozi::kstring text;
    text.Format("ussd_status=\"%s\" ussd_string=\"%s\" ussd_coding=\"%s\"",
                EscapeValue(info.ussdStatus.c_str()).c_str(),
                EscapeValue(info.ussdString.c_str()).c_str(),
                EscapeValue(info.ussdCoding.c_str()).c_str());
    port.QueueTextEvent(kgeNewUssd, 0, text);
}

void KGsmChannelLink::IndUSSDSendResult() {
    const int cause = static_cast<int>(modem->GetLastError());
    Trace("IndUSSDSendResult(%d)", cause);
    port.QueueTextEvent(kgeUssdSendResult, cause, "");
}

void KGsmChannelLink::IndCallWaitingState(int state, bool missed) {
    Trace("IndCallWaitingState( %d )", state);
    const char* mode = state == 0 ? "disabled" : missed ? "missed_call" : "new_call";
    rozozi::kstring text;
    text.Format("enabled=\"%d\" notify_mode=\"%s\"", state, mode);
    port.QueueTextEvent(kgeGsmCallWaitingStatus, 0, text);
}

void KGsmChannelLink::IndMissedCall(const char* orig) {
    Trace("IndMissedCall( orig_address=%s )", orig ? orig : "");
    rozozi::kstring text;
    text.Format("orig_address=\"%s\"", EscapeValue(orig).c_str());
    port.QueueTextEvent(kgeGsmMissedCall, 0, text);
}

void KGsmChannelLink::IndSIMSelectionFinished(bool success) {
    Trace("IndSIMSelectionFinished( success = %s )", success ? "true" : "false");
    port.QueueTextEvent(kgeSimSelectionFinished, 0,
                      success ? "registry=\"success\"" : "registry=\"fail\"");
}

std::string KGsmChannelLink::EscapeValue(const char* text) {
    std::string escaped;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            escaped += '\\';
        escaped += *p;
    }
    return escaped;
}

// --- start-up, restart, reset

void KGsmChannelLink::StartUp() {
    Trace("StartUp()");
    InternalRestart();
}

void KGsmChannelLink::InternalRestart() {
    RestartTimer(restartEnableTimer, RestartEnableDelay,
                 &KGsmChannelLink::RestartDelayOnTimerCallback);
    RestartTimer(restartDelayTimer, RestartDelay, &KGsmChannelLink::RestartDelayTimerCallback);
    StartLedTimer();
}

void KGsmChannelLink::RestartDelayOnTimerCallback() {
    Trace("EnableModem()");
    Guarded("EnableModem", [&] { port.EnableModem(); });
}

void KGsmChannelLink::RestartDelayTimerCallback() {
    // StartUpDelayed: the modem runs again.
    modem->StartUp();
    resetting = false;
}

int KGsmChannelLink::ResetModem() {
    bool expected = false;
    if (!resetting.compare_exchange_strong(expected, true))
        return ksInvalidState;
    ShutdownSignal();
    StopTimer(restartEnableTimer);
    StopTimer(restartDelayTimer);
    RestartTimer(resetTimer, ResetDelay, &KGsmChannelLink::ResetModemTimerCallback);
    return ksSuccess;
}

void KGsmChannelLink::ResetModemTimerCallback() { InternalRestart(); }

void KGsmChannelLink::ShutdownSignal() {
    modem->Shutdown();
    Trace("DisableModem()");
    Guarded("DisableModem", [&] { port.DisableModem(); });
}

void KGsmChannelLink::WatchDogTimerCallBack() {
    port.ChannelLog(klWarning, "Modem reseted by watchdog timer.");
    ResetModem();
    RestartTimer(watchdogTimer, WatchdogPeriod, &KGsmChannelLink::WatchDogTimerCallBack);
}

void KGsmChannelLink::OnPhysicalFail() {
    modem->Halt();
    for (unsigned* timer : {&watchdogTimer, &restartEnableTimer, &restartDelayTimer, &resetTimer})
        StopTimer(*timer);
    port.StopAutoFeatures();
}

// --- SIM presence and the modem model

void KGsmChannelLink::HandleSimPD(unsigned char state) {
    Trace("SIMCard::%s()", state == 1 ? "Removed" : "Inserted");
    if (!resetting)
        modem->HandleSimPD(state);
}

void KGsmChannelLink::SetObxModemDevice(unsigned type) {
    Trace("SetObxModemDevice(%d)", static_cast<int>(type));
    factoryModemDevice = type;
    CheckModemDevice();
}

void KGsmChannelLink::CheckModemDevice() {
    unsigned found = static_cast<unsigned>(modem->GetModemDevice());
    if (found == mdLisa)
        found = mdLeon;  // the same module family
    if (found != 0 && factoryModemDevice != 0 && found != factoryModemDevice)
        ModemLog(klError,
                 "Modem device type (%d) not equal to factory device type (%d), system will not "
                 "work properly on this channel!",
                 static_cast<int>(found), static_cast<int>(factoryModemDevice));
}

void KGsmChannelLink::DescribeModem() {
    descriptor.Describe(port.DeviceSerial(), port.ChannelIndex(), modem->GetModelName().c_str(),
                        modem->GetRevision().c_str(), modem->GetSerialNumber().c_str());
}

void KGsmChannelLink::LogModemAnomaly(const char* name) {
    rozozi::kstring text;
    text.Format("Found anomaly \"%s\" in device: %u, modem %u (%s)", name ? name : "",
                port.DeviceSerial(), port.ChannelIndex(), modem->GetRevision().c_str());
    port.MonitorNotice(text);
}

// --- LED

void KGsmChannelLink::StartLedTimer() {
    if (port.IsBoard())
        RestartTimer(ledTimer, LedPeriod, &KGsmChannelLink::BoardLedTimerCallBack);
    else
        RestartTimer(ledTimer, LedPeriod, &KGsmChannelLink::ModularLedTimerCallBack);
}

void KGsmChannelLink::BoardLedTimerCallBack() {
    const bool busy = modem->GetCallState() != mcsIdle || modem->GetSmsReadState() != msrIdle ||
                      modem->GetSmsWriteState() != mswIdle;
    switch (modem->GetState()) {
    case mdsReady: busy ? LedBlink() : LedOn(); break;
    case mdsNotReady: LedOn(); break;
    case mdsSearchModem:
    case mdsQueryModem:
    case mdsInitModem:
    case mdsInitCard:
    case mdsInitPIN:
    case mdsInitServices:
    case mdsInitChannel: LedBlink(); break;
    case mdsModemError:
    case mdsSIMCardError:
    case mdsNetworkError:
    case mdsRegistryError: LedOff(); break;
    default: break;
    }
    RestartTimer(ledTimer, LedPeriod, &KGsmChannelLink::BoardLedTimerCallBack);
}

void KGsmChannelLink::ModularLedTimerCallBack() {
    const bool busy = modem->GetCallState() != mcsIdle || modem->GetSmsReadState() != msrIdle ||
                      modem->GetSmsWriteState() != mswIdle;
    switch (modem->GetState()) {
    case mdsReady: busy ? BlinkLed(1) : ChangeLedState(3); break;
    case mdsNotReady:
    case mdsSearchModem:
    case mdsQueryModem:
    case mdsInitModem:
    case mdsInitCard:
    case mdsInitPIN:
    case mdsInitServices:
    case mdsInitChannel:
    case mdsSIMCardError:
    case mdsSimCardOff: ChangeLedState(2); break;
    case mdsModemError: ChangeLedState(0); break;
    case mdsNetworkError:
    case mdsRegistryError: BlinkLed(2); break;
    default: break;
    }
    RestartTimer(ledTimer, LedPeriod, &KGsmChannelLink::ModularLedTimerCallBack);
}

void KGsmChannelLink::LedOn() {
    if (boardLedLit)
        return;
    Guarded("SendModemControl", [&] { port.SendModemControl(LedLit); });
    boardLedLit = true;
}

void KGsmChannelLink::LedOff() {
    if (!boardLedLit)
        return;
    Guarded("SendModemControl", [&] { port.SendModemControl(LedLit); });
    boardLedLit = false;
}

void KGsmChannelLink::LedBlink() {
    Guarded("SendModemControl",
            [&] { port.SendModemControl(boardLedLit ? LedToggle : LedLit); });
    boardLedLit = !boardLedLit;
}

void KGsmChannelLink::ChangeLedState(char state) {
    if (state == moduleLedState)
        return;
    Guarded("GsmLedControl", [&] { port.GsmLedControl(state); });
    moduleLedState = state;
}

void KGsmChannelLink::BlinkLed(char bits) {
    moduleLedState = static_cast<char>(moduleLedState ^ bits);
    Guarded("GsmLedControl", [&] { port.GsmLedControl(moduleLedState); });
}

// --- logs

rozozi::kstring KGsmChannelLink::Prefix() {
    return rozozi::fstring("|D%0*u C%0*u| ", KLogger::LOG_DEVICE_WIDTH, port.DeviceSerial(),
                           KLogger::LOG_CHANNEL_WIDTH, port.ChannelIndex());
}

void KGsmChannelLink::GsmLog(KLogLevel level, const rozozi::kstring& text) {
    // The modem quotes lines it did not expect, an echoed PIN line too.
    port.GsmLog(level, Prefix() + PrintableModemText(MaskSecrets(text)));
}

void KGsmChannelLink::ModemLog(KLogLevel level, const char* fmt, ...) {
    if (!port.IsLogActive(level))
        return;
    va_list args;
    va_start(args, fmt);
    rozozi::kstring text;
    text.vFormat(fmt, args);
    va_end(args);
    port.ModemLog(level, Prefix() + PrintableModemText(text));
}

void KGsmChannelLink::Trace(const char* fmt, ...) {
    if (!port.IsLogActive(klTrace))
        return;
    va_list args;
    va_start(args, fmt);
    rozozi::kstring text;
    text.vFormat(fmt, args);
    va_end(args);
    port.ChannelLog(klTrace, PrintableModemText(text));
}
