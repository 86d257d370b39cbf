// SMS in PDU mode and USSD (3GPP TS 27.005, TS 27.007): sending part by
// part after the prompt, new-message indications, listing, reading and
// erasing received messages, cell broadcasts, and USSD requests and answers.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "ROzozi/KContextMutex.h"
#include "gsm/KGsmProfileKeys.h"
#include "gsm/KGsmModem.h"
#include "gsm/PduCodec.h"
#include "vx9results.h"

using rozozi::KContextMutex;

namespace {

// The longest text each PDU coding accepts (255 concatenated parts).
int MaxTextLength(int coding) {
    // Each limit is 255 times the length of one part: 38760 is 255 times 152. An unknown coding
    // gives -1, which SendSMS turns into ksInvalidParams.
    switch (coding) {
    case 0: return 44370;
    case 7: return 38760;
    case 8: return 33660;
    case 16: return 15810;
    default: return -1;
    }
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    // Text of spaces only ends here; the length computed below needs at least one other character.
    // Tabs and line ends are not trimmed.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// 27.007 +CUSD: <m>[,<str>[,<dcs>]]. The string runs from the first quote
// after the status to the last quote, which must end the text or stand
// before ",<dcs>": the quotes between are the string's own. False while
// that closing quote has not come (the string goes on on the next line).
bool ReadUssd(const std::string& text, UssdRecvInfo& info) {
    // The early returns below leave fields untouched, so they must start out empty.
    info.Clear();
    const size_t colon = text.find(':');
    const size_t from = colon == std::string::npos ? 0 : colon + 1;
    const size_t comma = text.find(',', from);
    // Without a comma the count is huge and substr stops at the end of the text: "+CUSD: 2" gives
    // the status "2" and no string.
    info.ussdStatus = Trimmed(text.substr(from, comma - from));
    if (comma == std::string::npos)
        return true;
    const size_t open = text.find_first_not_of(' ', comma + 1);
    if (open == std::string::npos)
        return true;
    // An unquoted string ends at the next comma, and what follows is taken as the coding
    // unchecked.
    if (text[open] != '"') {
        const size_t next = text.find(',', open);
        info.ussdString = Trimmed(text.substr(open, next - open));
        if (next != std::string::npos)
            info.ussdCoding = Trimmed(text.substr(next + 1));
        return true;
    }
    // The last quote is tried as the closing one: 0,"Say "hi"",15 gives the string Say "hi" and
    // the coding 15.
    const size_t close = text.rfind('"');
    // Only the opening quote is there yet.
    if (close == open)
        return false;
    const std::string rest = Trimmed(text.substr(close + 1));
    std::string coding;
    // Text after the quote that is not a comma and digits shows that the quote belongs to the
    // string: in 0,"Press "1" to go the rest is "to go", so more is awaited.
    if (!rest.empty()) {
        if (rest[0] != ',')
            return false;
        coding = Trimmed(rest.substr(1));
        if (coding.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    info.ussdString = text.substr(open + 1, close - open - 1);
    info.ussdCoding = coding;
    return true;
}

// Accepts digits of either case. An empty text passes, and the length is not looked at.
bool IsHexText(const char* text) {
    for (const char* p = text; *p; ++p)
        if (!isxdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

void CopyField(char* field, size_t size, const char* text) {
    // Cuts text that is too long to size - 1 characters and always ends it with a zero; null gives
    // an empty field.
    snprintf(field, size, "%s", text ? text : "");
}

// Takes the size from the array itself, so a field cannot be given a wrong one.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    CopyField(field, N, text);
}

}  // namespace

// --- sending

int KGsmModem::SendSMS(SmsSendInfo& info) {
    // Checks and encodes the message, stores its parts and starts the first; SendSMSHandler sends
    // the rest one by one. The call at the end takes recvLock again, so the lock has to allow
    // nesting by its holder.
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady)
        return ksInvalidState;
    if (!info.text) {
        Log(klNotice, "Attention! Unable to send message without preparing SMS text..");
        return ksFail;
    }
    const int limit = MaxTextLength(info.coding);
    if (limit < 0 || info.length > limit)
        return ksInvalidParams;
    // A PDU given as it stands is written after the prompt: anything but
    // hexadecimal octets (a Ctrl-Z, a line end) would end the message early
    // and let the rest of the text reach the modem as a command.
    if ((info.coding == 0 || info.textCoding == "pdu") && !IsHexText(info.text))
        return ksInvalidParams;
    std::vector<std::string> parts;
    // Both the codec's construction and the encoding may throw. The parts go to a local first, so
    // a failure leaves pduParts as it was.
    try {
        PDU::PduCodec codec(info.textCoding, HexEncodeReceived8bitSms());
        parts = codec.Encode(info);
    } catch (const std::exception& error) {
        Log(klNotice, "Error while encoding SMS: (%s) from text_coding: %s to pdu_coding: %d ",
            error.what(), info.textCoding.c_str(), info.coding);
        return ksInvalidParams;
    }
    if (parts.empty()) {
        Log(klNotice, "Outch! Unable to convert string in PDU text...");
        return ksFail;
    }
    // The size test makes sure that there are two digits to read: a PDU beginning "0791" gives
    // scOctets 7.
    if (info.coding == 0 && parts.front().size() >= 2) {
        // A PDU of the application's own: its first octet is the length of
        // its service-centre part.
        info.scOctets = static_cast<int>(strtol(parts.front().substr(0, 2).c_str(), nullptr, 16));
    }
    // The caller may pass smsSend itself, which then needs no copy.
    if (&info != &smsSend)
        smsSend = info;
    {
        KContextMutex slices(partLock);
        pduParts = std::move(parts);
    }
    return SendSMS();
}

int KGsmModem::SendSMS() {
    // Queues three commands for the first stored part: PDU mode, the send with its length, and
    // text mode again. Since text mode returns after each part, PDU mode is selected anew for
    // each.
    KContextMutex hold(recvLock);
    std::string part;
    {
        KContextMutex slices(partLock);
        if (pduParts.empty())
            return ksFail;
        // A copy of its own: the prompt and the slice timers write from currentPart, while the
        // entry in pduParts stays until the modem has accepted it.
        currentPart = pduParts.front();
        part = currentPart;
    }
    if (const int result =
            EnqueueATCommand("AT+CMGF=0", &KGsmModem::GenericHandler, mswSending, 5000))
        return result;
    // The TPDU length: the PDU's octets without the service-centre part and
    // its length octet (the trailing Ctrl-Z is no octet).
    const int octets = static_cast<int>(part.size() / 2) - smsSend.scOctets - 1;
    const int result = EnqueueATCommand(rozozi::fstring("AT+CMGS=%d", octets),
                                        &KGsmModem::SendSMSHandler, 180000);
    if (result == ksSuccess)
        ToogleTextMode();
    return result;
}

int KGsmModem::ToogleTextMode() {
    return EnqueueATCommand("AT+CMGF=1", &KGsmModem::GenericHandler, 5000);
}

// Runs when the modem asks for the message after AT+CMGS. A short part is written at once; a long
// one is left to timers that each write one slice.
bool KGsmModem::OnPrompt(KATEventParser&) {
    KContextMutex slices(partLock);
    // With no part to send, an empty line answers the prompt so that the modem does not go on
    // waiting for text.
    if (currentPart.empty()) {
        owner.DispatchATCommand("", true, false);
        return true;
    }
    // From here on OnSMSError treats an error as the failure of this message.
    SmsWriteState(mswWriting);
    partOffset = 0;
    partLength = static_cast<int32_t>(currentPart.size());
    if (currentPart.size() <= SmsSliceSize) {
        // The negative values also make slice timers left from an earlier part do nothing.
        partOffset = partLength = -1;
        owner.DispatchATCommand(currentPart, false, false);
        return true;
    }
    // The modem's serial buffer takes a long PDU only in slices.
    for (size_t k = 0; SmsSliceSize * k < currentPart.size(); ++k)
        StartUntrackedTimer(static_cast<uint32_t>(SmsSliceInterval * k), &KGsmModem::SendMsgPart);
    return true;
}

// Each timer writes the slice at partOffset and moves the offset on, so the slices follow each
// other whichever timer fires first.
void KGsmModem::SendMsgPart() {
    KContextMutex slices(partLock);
    if (partOffset < 0 || partLength < 0)
        return;  // the part was sent, failed or cleaned up meanwhile
    // The last slice may be shorter than SmsSliceSize.
    const size_t size = std::min<size_t>(SmsSliceSize, static_cast<size_t>(partLength - partOffset));
    owner.DispatchATCommand(currentPart.substr(static_cast<size_t>(partOffset), size), false,
                            false);
    // When this slice reaches the end, even exactly, both values become -1 and the part counts as
    // written.
    if (partOffset + static_cast<int32_t>(SmsSliceSize) < partLength)
        partOffset += static_cast<int32_t>(SmsSliceSize);
    else
        partOffset = partLength = -1;
}

// The slice timers are untracked and cannot be stopped one by one; they still fire, but find the
// negative values and write nothing.
void KGsmModem::StopSlices() {
    KContextMutex slices(partLock);
    partOffset = partLength = -1;
}

bool KGsmModem::OnSMSSend(KATEventParser& parser) {
    // Each part brings its own reference, so a message of two parts ends with refs such as
    // "12;13".
    if (!smsSend.refs.empty())
        smsSend.refs += ";";
    smsSend.refs += parser.GetSafeParam(0);
    // A reference shows that the modem has taken the part, so the OK that follows belongs to the
    // message and SendSMSHandler must not skip it as a dial command's.
    doubleOKOnATD.armed = false;
    return true;
}

// Decides after each part whether the message failed, is complete or goes on. The application gets
// one result for the whole message, not one for each part.
bool KGsmModem::SendSMSHandler(ModemEvents event) {
    if (event != meOk) {
        if (event == meCmeError)
            CheckSIMFailure();
        OnSMSError();
    } else if (doubleOKOnATD.armed) {
        return false;  // the OK of an earlier dial command
    } else if (pduParts.size() <= 1) {
        // The report carries no cause of its own, so lastError has to be cleared before it.
        lastError = 0;
        owner.IndSMSSendResult();
        // Comes after the report because it wipes smsSend, including the references that
        // GetSmsReference returns.
        CleanSMSSendInfo();
    } else {
        ++smsSend.index;
        {
            KContextMutex slices(partLock);
            // The front part has been accepted; with it gone, SendSMS finds the next one at the
            // front.
            pduParts.erase(pduParts.begin());
        }
        Log(klTrace, "More Messages to Send. Sending part(%d) of (%d)", smsSend.index,
            smsSend.total);
        SendSMS();
    }
    SmsWriteState(mswIdle);
    return true;
}

void KGsmModem::OnSMSError() {
    // Both the error line and the command's handler can lead here. The first call reports and sets
    // the state to idle, so a second one for the same failure is only logged.
    if (smsWriteState == mswWriting || smsWriteState == mswSending) {
        StopSlices();  // a failed part writes nothing more
        owner.IndSMSSendResult();
        SmsWriteState(mswIdle);
        return;
    }
    // An error outside a send ends a read or listing in progress; left as it was, the state would
    // make ListUnreadSMS refuse.
    SmsReadState(msrIdle);
    Log(klNotice, "EVT: \"+CMS ERROR: %d\" unexpected.", static_cast<int>(lastError));
}

bool KGsmModem::OnSMSErrorLine(KATEventParser&) {
    OnSMSError();
    return true;
}

void KGsmModem::CleanSMSSendInfo() {
    KContextMutex slices(partLock);
    // SendSMSHandler calls this with at most one part left, so removing the front empties the
    // list.
    if (!pduParts.empty())
        pduParts.erase(pduParts.begin());
    currentPart.clear();
    partOffset = partLength = -1;
    smsSend = SmsSendInfo();
    smsSend.textCoding = DefaultTextCoding();
}

std::string KGsmModem::GetSmsReference() {
    KContextMutex hold(recvLock);
    return smsSend.refs;
}

void KGsmModem::ClearSmsReference() {
    KContextMutex hold(recvLock);
    smsSend.refs.clear();
}

// --- new messages

bool KGsmModem::OnSMSArrive(KATEventParser& parser) { return OnSMSArrive(parser, true); }

// The modem class may ask to hold back a +CMTI line. The timer then runs the line it kept through
// here again, with first false.
bool KGsmModem::OnSMSArrive(KATEventParser& parser, bool first) {
    if (Modem()->DelayOnSmsArrive(parser, first)) {
        StartUntrackedTimer(250, &KGsmModem::SMSArriveTimerCallback);
        return true;
    }
    Modem()->CheckSmsStorageZero(parser.GetSafeParam(1));
    // A message that comes at a busy time is not announced. -1 makes the next CheckUnreadSMS ask
    // the modem, and the cleared flag lets OnIndicatorControl announce it then.
    if (mdmState == mdsReady && smsReadState == msrIdle) {
        owner.IndNewSMS();
        unreadState = 1;
        newSmsSignalled = true;
    } else {
        unreadState = -1;
        newSmsSignalled = false;
    }
    return true;
}

void KGsmModem::SMSArriveTimerCallback() {
    const std::string kept = Modem()->PendingSmsLine();
    // No line is kept any more, so there is nothing to run again.
    if (kept.empty())
        return;
    KATEventParser parser(kept);
    OnSMSArrive(parser, false);
}

int KGsmModem::CheckUnreadSMS() {
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady)
        return ksInvalidState;
    // -1 asks the modem, 1 announces the messages already known, and 0 does nothing; the last
    // still returns success.
    if (unreadState == -1) {
        EnqueueATCommand("AT+CIND?", &KGsmModem::IndicatorControlHandler, 30000);
    } else if (unreadState == 1) {
        newSmsSignalled = true;
        owner.IndNewSMS();
    }
    return ksSuccess;
}

bool KGsmModem::OnIndicatorControl(KATEventParser& parser) {
    const KIndicatorResult indicators = Modem()->CINDParser(parser);
    // The flag prevents a second announcement of messages that OnSMSArrive or CheckUnreadSMS has
    // already reported.
    if (indicators.newMessage == 1 && !newSmsSignalled) {
        newSmsSignalled = true;
        unreadState = 1;
        owner.IndNewSMS();
    }
    if (indicators.storageFull)
        Log(klNotice, "SMS storage memory is full");
    if (mdmState == mdsModemError) {
        Log(klNotice, "[patch] Error aborting AT+CIND? command, reseting modem");
        owner.ResetModem();
    }
    return true;
}

bool KGsmModem::IndicatorControlHandler(ModemEvents event) {
    if (event == meOk) {
        cindRetries = 0;
        return true;
    }
    if (event == meCmeError) {
        // The SIM may not be ready yet.
        const int before = cindRetries++;
        // Counting from 0, failures one to five retry after 2 seconds, the sixth after 20, and the
        // seventh resets the modem. An OK starts the count again.
        if (before <= 4) {
            RestartTimer(cindTimer, 2000, &KGsmModem::IndicatorControlCallBack);
        } else if (before == 5) {
            Log(klTrace, "Could not retrieve +CIND info, retriying in 20 seconds");
            RestartTimer(cindTimer, 20000, &KGsmModem::IndicatorControlCallBack);
        } else {
            Log(klTrace, "Could not access SIM Card with +CIND, reseting modem");
            owner.ResetModem();
        }
    }
    return false;
}

void KGsmModem::IndicatorControlCallBack() {
    EnqueueATCommand("AT+CIND?", &KGsmModem::IndicatorControlHandler, 30000);
}

// --- listing and reading

int KGsmModem::ListUnreadSMS(const std::string& textCoding) {
    // Queues the whole listing at once: PDU mode, storage preparation, the listing, the clean-up
    // and the return to text mode. The order matters, as the clean-up must not run before the
    // messages are read.
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady || smsReadState != msrIdle)
        return ksInvalidState;
    // Nothing is known to be waiting. An unknown state (-1) still lists, and so does a modem for
    // which SmsOnStorageZero holds.
    if (unreadState == 0 && !Modem()->SmsOnStorageZero())
        return ksNotFound;
    SmsReadState(msrListing);
    if (!textCoding.empty())
        smsRecv.textCoding = textCoding;
    else if (smsRecv.textCoding.empty())
        smsRecv.textCoding = DefaultTextCoding();
    // Cleared before the listing starts: a message arriving meanwhile sets it to -1, and
    // OnSmsRelease then asks the modem again.
    unreadState = 0;
    unreadCount = 0;
    EnqueueATCommand("AT+CMGF=0", &KGsmModem::GenericHandler, 5000);
    EnqueueATCommands(Modem()->CheckSmsStorageZero());
    EnqueueATCommands(Modem()->CleanSecondaryStorage());
    // The numeric 0 selects unread messages in PDU mode only; text mode would want "REC UNREAD".
    const int result = EnqueueATCommand("AT+CMGL=0", &KGsmModem::ListUnreadSMSHandler, 50000);
    EnqueueATCommands(Modem()->CleanSmsStorage());
    // A profile that receives PDUs stays in PDU mode.
    if (!Profile().ReceivePduSms)
        ToogleTextMode();
    return result;
}

bool KGsmModem::OnSMSList(KATEventParser& parser) {
    if (parser.count < 2)
        return true;
    const std::string stat = parser.GetSafeParam(1);
    // The status is "0" in PDU mode and "REC UNREAD" in text mode. Only unread entries are counted
    // and queued for erasing.
    if (stat == "0" || stat == "REC UNREAD") {
        const int index = parser.GetNumber(0);
        if (index == 0)
            Log(klNotice, "Outch! SMS stored in unexpected position");
        ++unreadCount;
        // Runs after the listing's final result.
        EnqueueATCommands(Modem()->EraseCurrentSms(static_cast<unsigned>(std::max(index, 0))));
        // A text-mode header is not followed by a PDU. In the listing state ReceiveSmsBody does
        // not claim the next line.
        if (stat == "REC UNREAD") {
            SmsReadState(msrListing);
            return true;
        }
    }
    // The last field of a PDU-mode header is the length. If the modem class rejects it, no body is
    // awaited; otherwise the next header would be swallowed as one.
    const int length = parser.GetNumber(static_cast<unsigned char>(parser.count - 1));
    if (Modem()->CheckSMSLengthParam(static_cast<unsigned>(std::max(length, 0)))) {
        SmsReadState(msrReceivingList);
    } else {
        Log(klTrace, "Empty message at CMGL, jumping to listing state again...");
        SmsReadState(msrListing);
    }
    return true;
}

bool KGsmModem::ListUnreadSMSHandler(ModemEvents event) {
    if (event != meOk)
        ToogleTextMode();
    // Runs after a failure too: a state left at msrListing would block the next listing and the
    // announcement of new messages.
    OnSmsRelease();
    return true;
}

void KGsmModem::OnSmsRelease() {
    // Idle must come first, since the check below may announce messages and ListUnreadSMS refuses
    // in any other state.
    SmsReadState(msrIdle);
    smsRecv.textCoding = DefaultTextCoding();
    CheckUnreadSMS();
}

bool KGsmModem::SMSErasingHandler(ModemEvents) {
    if (Modem()->SMSErasingWorkaround(smsReadState != msrIdle)) {
        Log(klNotice, "[patch]unexpected behavior reading SMS on modem G30, forcing workaround...");
        SmsReadState(msrIdle);
    }
    return true;
}

void KGsmModem::ClearSmsReceiveInfo() {
    // The text coding is chosen once for a whole listing, so it is carried over while the fields
    // of the previous message are cleared.
    std::string coding = std::move(smsRecv.textCoding);
    smsRecv = SmsRecvInfo();
    smsRecv.textCoding = std::move(coding);
}

int KGsmModem::CodingFromDcs(int dcs) {
    // Gives 7, 8 or 16 bits, or 0 for the groups 0x40 to 0xBF. For example 0x00 gives 7, 0x04
    // gives 8, 0x08 gives 16 and 0xF5 gives 8.
    dcs &= 0xFF;
    if (dcs <= 0x3F)
        return (dcs & 0x08) ? 16 : (dcs & 0x04) ? 8 : 7;
    if (dcs <= 0xBF)
        return 0;
    if (dcs <= 0xDF)
        return 7;
    if (dcs <= 0xEF)
        return 16;
    return (dcs & 0x04) ? 8 : 7;
}

bool KGsmModem::OnSMSRead(KATEventParser& parser) {
    Log(klTrace, "OnSMSRead(void)");
    ClearSmsReceiveInfo();
    const int n = parser.count;
    auto param = [&](int i) { return parser.GetParam(static_cast<unsigned char>(i)); };
    auto number = [&](int i) { return parser.GetNumber(static_cast<unsigned char>(i)); };
    // The number of fields tells the kinds apart: under 4 is a PDU-mode header, 4 to 6 a cell
    // broadcast, 7 to 10 a status report, and 11 or more a text-mode message.
    if (n < 4) {
        smsRecv.type = 1;
        smsRecv.size = number(n - 1);
        smsRecv.coding = 0;
        SmsReadState(msrReceivingReading);
        return true;
    }
    if (n >= 11) {
        const int dcs = number(7);
        smsRecv.type = 1;
        smsRecv.alert = (dcs & 0x10) != 0;
        smsRecv.coding = CodingFromDcs(dcs);
        smsRecv.size = number(10);
        if (param(5) && *param(5))
            smsRecv.dataHeader = (number(5) & 0x40) != 0;
        if (param(1))
            CopyField(smsRecv.from, param(1));
        if (param(3))
            CopyField(smsRecv.date, param(3));
        if (param(8))
            CopyField(smsRecv.sc, param(8));
        if (smsRecv.size > 0) {
            // Without the count, a line end inside the text would cut the body short and its rest
            // would be read as modem output.
            owner.SetRawByteCount(smsRecv.size);
            SmsReadState(msrReceivingReading);
            return true;
        }
        // No body line will follow, so the report is made below from the header alone.
        Log(klTrace, "no SMS data, generate empty data event!");
    } else if (n >= 7) {
        smsRecv.type = 2;
        if (param(2))
            smsRecv.reference = number(2);
        if (param(3))
            CopyField(smsRecv.from, param(3));
        if (param(5))
            CopyField(smsRecv.scDate, param(5));
        if (param(6))
            CopyField(smsRecv.date, param(6));
        if (param(7))
            smsRecv.status = number(7);
    } else {
        const int dcs = number(2);
        smsRecv.type = 3;
        smsRecv.serial = number(0);
        smsRecv.id = number(1);
        smsRecv.coding = CodingFromDcs(dcs);
        // Only class 0 raises the alert, so the low two bits must be zero: 0x10 and 0xF0 set it,
        // 0x11 does not.
        smsRecv.alert = ((dcs & 0xD0) == 0x10 || (dcs & 0xF0) == 0xF0) && (dcs & 0x03) == 0;
        smsRecv.page = number(3);
        // -1 marks a header without a page count.
        smsRecv.pageCount = n > 4 ? number(4) : -1;
        SmsReadState(msrBroadcast);
        return true;
    }
    owner.IndSMSInfo(smsRecv);
    SmsReadState(msrIdle);
    return true;
}

// Decodes the PDU into smsRecv and reports it. A decoding error is only logged, so the application
// still learns of the message.
void KGsmModem::OnSMSRead(const std::string& pdu) {
    const bool raw = Profile().ReceivePduSms || smsRecv.textCoding == "pdu";
    try {
        PDU::PduCodec codec(smsRecv.textCoding, HexEncodeReceived8bitSms());
        codec.Decode(pdu, smsRecv);
    } catch (const std::exception& error) {
        Log(klNotice, "Error while decoding SMS: (%s) from text_coding: %s to pdu_coding: %d ",
            error.what(), smsRecv.textCoding.c_str(), smsRecv.coding);
    }
    // In raw mode the application gets the PDU's own digits. The decoding above still runs, to
    // fill the other fields where it can.
    if (raw) {
        CopyField(smsRecv.text, pdu.c_str());
        // Measured after the copy, which may have cut the text to fit the field.
        smsRecv.size = static_cast<int>(strlen(smsRecv.text));
        smsRecv.coding = 0;
    }
    owner.IndSMSInfo(smsRecv);
}

// Takes only the header; the state set at the end makes ReceiveSmsBody add the next line as the
// text and report it.
bool KGsmModem::OnSMSBroadcast(KATEventParser& parser) {
    ClearSmsReceiveInfo();
    smsRecv.type = 3;
    smsRecv.serial = parser.GetNumber(0);
    smsRecv.id = parser.GetNumber(1);
    smsRecv.coding = 7;
    if (parser.GetNumber(2) & 0xF0)
        Log(klNotice, "Maybe a wrong enconding");
    smsRecv.page = parser.GetNumber(3);
    smsRecv.pageCount = parser.GetNumber(4);
    SmsReadState(msrBroadcast);
    return true;
}

// The line after a +CMGR:, +CMGL: or +CBM: header is the message's body,
// whatever it looks like.
bool KGsmModem::ReceiveSmsBody(const std::string& line) {
    // A single read or a broadcast ends idle, while a listing goes back to msrListing to await its
    // next header. False means that no body was due and the line is still to be interpreted.
    switch (smsReadState) {
    case msrReceivingReading:
        OnSMSRead(line);
        SmsReadState(msrIdle);
        return true;
    case msrBroadcast:
        CopyField(smsRecv.text, line.c_str());
        smsRecv.size = static_cast<int>(strlen(smsRecv.text));
        owner.IndSMSInfo(smsRecv);
        SmsReadState(msrIdle);
        return true;
    case msrReceivingList:
        OnSMSRead(line);
        SmsReadState(msrListing);
        return true;
    default: return false;
    }
}

// --- USSD

bool KGsmModem::IsUssdString(const std::string& text) {
    if (text.size() > MaxUssdString)
        return false;
    // The string goes between quotes in a command line: a quote would end the argument and a
    // control character could end the line. Bytes from 0x80 up pass.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '"' || byte < 0x20 || byte == 0x7F;
    });
}

int KGsmModem::SendUSSD(const UssdSendInfo& info) {
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady)
        return ksInvalidState;
    // Code 2 cancels the session and carries no string, so the checks below do not apply.
    if (info.ussdCode == 2)
        return EnqueueATCommand("AT+CUSD=2", &KGsmModem::SendUSSDHandler, 30000);
    if (info.ussdCode < 0 || info.ussdCode > 1 || info.ussdCoding < 0 || info.ussdCoding > 255 ||
        !IsUssdString(info.ussdString))
        return ksInvalidParams;
    return EnqueueATCommand(rozozi::fstring("AT+CUSD=%d,\"%s\",%d", info.ussdCode,
                                            info.ussdString.c_str(), info.ussdCoding),
                            &KGsmModem::SendUSSDHandler, 30000);
}

bool KGsmModem::SendUSSDHandler(ModemEvents event) {
    if (event == meOk)
        lastError = 32767;
    else if (event == meCmeError)
        CheckSIMFailure();
    // Sent whatever the outcome. It carries no cause, so lastError has to be settled before it.
    owner.IndUSSDSendResult();
    return true;
}

// Collects a +CUSD answer that may span several lines and reports it once its string is closed,
// the buffer limit is reached or the time runs out.
void KGsmModem::OnServiceData(const std::string& line) {
    if (cmdHandler == &KGsmModem::MakeCallHandler) {
        // A USSD code dialled as a call.
        owner.IndCallFail(static_cast<int>(lastError));
        if (callState == mcsIdle)
            OnChannelRelease();
        CheckSIMFailure();
        return;
    }
    // Only the first line starts the timer, so a steady flow of further lines cannot put off the
    // end.
    if (!ussdPending) {
        // A modem that never closes its string must not swallow every
        // later line.
        RestartTimer(ussdTimer, UssdCollectTimeout, &KGsmModem::UssdCollectTimerCallBack);
    }
    ussdPending = true;
    ussdBuffer += line;
    // Only a string whose closing quote has not come yet continues on the
    // next line.
    UssdRecvInfo read;
    if (!ReadUssd(ussdBuffer, read)) {
        if (ussdBuffer.size() < UssdBufferLimit) {
            ussdBuffer += '\n';
            return;
        }
        // At the limit the collection is given up and an empty answer is reported.
        FinishUssd(false);
        return;
    }
    FinishUssd(ussdBuffer.size() < UssdBufferLimit);
}

// An unreadable answer is reported with its fields cleared, so the application is not left
// waiting. Clearing the pending mark and the buffer lets the next answer start afresh.
void KGsmModem::FinishUssd(bool readable) {
    StopTimer(ussdTimer);
    ussdRecv.Clear();
    if (readable)
        ReadUssd(ussdBuffer, ussdRecv);
    owner.IndNewUSSD(ussdRecv);
    ussdPending = false;
    ussdBuffer.clear();
}

void KGsmModem::UssdCollectTimerCallBack() {
    // The timer has already fired; with its handle cleared, FinishUssd does not try to stop it.
    ussdTimer = 0;
    // The answer may have been completed just as the timer fired, and must not be reported a
    // second time as empty.
    if (ussdPending)
        FinishUssd(false);
}
