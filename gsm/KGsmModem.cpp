/*
 * Drives one GSM modem over AT commands, with one command in flight at a time. Commands wait in
 * cmdQueue; AdvanceInternalCmdFifo writes the next one, keeps its handler and arms responseTimer.
 * Answers enter at ReceiveMessage: a final result goes to the kept handler and moves the queue on,
 * while other lines go through DoCallControl's table. A silent modem is probed by
 * ModemRecoveryCallBack and given up after a limit. recvLock guards the modem's state and fifoLock
 * the queue; code that needs both takes recvLock first. Both are taken again by nested calls, so
 * they must be recursive.
 */
#include "gsm/KGsmModem.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/TimerManager.h"
#include "gsm/KGsmHost.h"
#include "gsm/KGsmProfileKeys.h"
#include "gsm/KModemMotorola.h"
#include "gsm/KModemTelit.h"
#include "gsm/KModemUblox.h"
#include "vx9results.h"

using rozozi::KContextMutex;

namespace {
// A cause read from a +CME ERROR line outside 1-511 is no cause.
constexpr unsigned MobileErrorDefault = 100;
constexpr unsigned MaxMobileError = 511;

// Tells a cause given as a number from one given as text. An empty or blank string counts as text;
// the cast keeps isdigit defined for bytes above 127.
bool StartsWithDigit(const char* text) {
    while (*text == ' ')
        ++text;
    return isdigit(static_cast<unsigned char>(*text)) != 0;
}

// 27.007 lets a modem give a cause as its text ("+CEER: Normal call
// clearing"): the code of the row with that text, any case, or the fallback.
int CodeOfText(ModemStringLookup textOf, const char* given, int fallback) {
    std::string text(given);
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return fallback;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // Rows reading "reserved" stand for codes without a meaning, so a modem that sends that very
    // word gets the fallback. When two codes share a text, the lower code wins.
    for (int code = 0; code <= static_cast<int>(MaxMobileError); ++code) {
        const char* row = textOf(code);
        if (strcmp(row, "reserved") != 0 && strcasecmp(row, text.c_str()) == 0)
            return code;
    }
    return fallback;
}
}  // namespace

// The model table is filled before Initialize picks mdGeneric, because Modem() looks the current
// device up with at(), which throws for a device without an entry. A new device value needs its
// line here. Timer records share ownership of timerTarget, so it can outlive this object.
KGsmModem::KGsmModem(KGsmModemOwner& channel)
    : owner(channel), timerTarget(std::make_shared<KGsmTimerTarget<KGsmModem>>(this)) {
    InitModemStrings();
    models[mdGeneric] = std::make_unique<KModemModel>();
    models[mdG24] = std::make_unique<KModemG24>();
    models[mdG30] = std::make_unique<KModemG30>();
    models[mdLeon] = std::make_unique<KModemLeon>();
    models[mdLisa] = std::make_unique<KModemLisa>();
    models[mdHE910] = std::make_unique<KModemTelitHE910>();
    models[mdGE910] = std::make_unique<KModemTelitGE910>();
    Initialize();
}

KGsmModem::~KGsmModem() {
    // Waits for a callback that is running and keeps later ones away from
    // this object, then disarms everything this modem armed.
    std::lock_guard<std::recursive_mutex> hold(timerTarget->lock);
    timerTarget->object = nullptr;
    StopAllTimers();
    // StopAllTimers leaves these two running on purpose, so the destructor has to stop them by
    // name.
    StopTimer(simSelectionTimer);
    StopTimer(cardChangeTimer);
    StopUntrackedTimers();
}

// --- lifecycle

void KGsmModem::Initialize() {
    // Brings each run of the modem to the same starting point. The state fields are written
    // directly rather than through their setters, so a restart leaves no trace lines for them.
    KContextMutex hold(recvLock);
    initialized = true;
    pinState = ModemPINUnknown;
    mdmState = mdsNotReady;
    smsReadState = msrIdle;
    smsWriteState = mswIdle;
    callState = mcsIdle;
    modemDevice = mdGeneric;
    ussdPending = false;
    ussdBuffer.clear();
    unreadState = -1;
    unreadCount = 0;
    newSmsSignalled = false;
    StopSlices();
    ClearCallRecord();
    statBeforeEnd = 6;
    callEndedByStatus = callEndCausePending = waitingCall = clccSeen = false;
    endCheckPending = firstCallListed = endNamesCall = callDialled = false;
    endCause = 0;
    callWaitingState = 2;
    callWaitingWanted = true;
    manufacturer.clear();
    modelName.clear();
    revision.clear();
    serialNumber.clear();
    imsi.clear();
    iccid.clear();
    msisdn.clear();
    iccidRetries = 0;
    StopAllTimers();
    cmdHandler = &KGsmModem::GenericHandler;
    cmdTimeout = DefaultCommandTimeout;
    cmdPending = false;
    bareAnswerPrefix = nullptr;
    recoveryCount = msisdnRetries = cindRetries = 0;
    lastError = 0;
    simErrorReported = false;
    spuriousRegistryLoss.Reset();
    ccwaBusyResponse.Reset();
    doubleOKOnATD.Reset();
    registryStatus = 255;
    operatorName.clear();
    signalStrength = bitErrorRate = 255;
}

void KGsmModem::Halt() {
    KContextMutex hold(recvLock);
    // The state changes before the queue is cleared: EnqueueATCommand refuses commands in
    // ModemError, so nothing can slip into the queue after the Clear below.
    State(mdsModemError);
    registryStatus = 0;
    operatorName.clear();
    signalStrength = bitErrorRate = 255;
    unreadState = -1;
    {
        KContextMutex queue(fifoLock);
        cmdQueue.Clear();
    }
    initialized = false;
    StopAllTimers();
    StopUntrackedTimers();
    // Stopping a timer can't recall a callback that has already fired and is waiting for recvLock.
    // The new epoch makes BeginTimer turn such a callback away.
    NewTimerEpoch();
    StopSlices();
}

void KGsmModem::PhysicalModemError() {
    KContextMutex hold(recvLock);
    // Halt takes recvLock a second time. Holding it here as well keeps the halt, the error code
    // and the report to the owner one step for other threads.
    Halt();
    lastError = 1;
    owner.IndChannelFail(1);
}

// An ordered stop. Unlike Halt it keeps the operator and signal readings, and the state it leaves
// depends on the state it finds.
void KGsmModem::Shutdown() {
    KContextMutex hold(recvLock);
    initialized = false;
    StopAllTimers();
    StopUntrackedTimers();
    NewTimerEpoch();
    StopSlices();
    {
        KContextMutex queue(fifoLock);
        cmdQueue.Clear();
    }
    // A modem already in ModemError isn't reported again. The SIM, network and registry errors
    // fall back to NotReady without a channel failure. SimCardOff reports the failure but stays as
    // it is, and the remaining states end in ModemError with a report.
    switch (mdmState) {
    case mdsModemError: break;
    case mdsSIMCardError:
    case mdsNetworkError:
    case mdsRegistryError: State(mdsNotReady); break;
    case mdsSimCardOff:
        lastError = 1;
        owner.IndChannelFail(1);
        break;
    default:
        State(mdsModemError);
        lastError = 1;
        owner.IndChannelFail(1);
        break;
    }
}

// The SIM-selection and card-change timers outlive a stop: a SIM switch
// goes on across the modem's restart.
void KGsmModem::StopAllTimers() {
    // A timer whose id is kept in a member must be listed here, or it goes on running after a
    // stop. StopTimer passes over idle timers, so stopping twice does no harm.
    for (unsigned* timer : {&networkCheckTimer, &responseTimer, &checkModemTimer,
                            &registryFailTimer, &registryInitTimer, &spuriousLossTimer,
                            &msisdnTimer, &cindTimer, &callReleaseTimer, &ussdTimer,
                            &refusedLineTimer})
        StopTimer(*timer);
}

// --- timers

// The SIM-selection and card-change timers go on across a stop: a SIM switch
// lasts over the modem's reset, and their callbacks only report the result
// or queue a command (refused in ModemError).
void KGsmModem::RestartTimer(unsigned& timer, uint32_t ms, TimerMember member) {
    // The old timer goes first: overwriting its id would leave it running with nobody able to stop
    // it.
    StopTimer(timer);
    const bool acrossStops = &timer == &simSelectionTimer || &timer == &cardChangeTimer;
    // Epoch 0 marks a timer that BeginTimer accepts in any epoch; the others carry the current
    // epoch and go stale at the next Halt or Shutdown.
    timer = ArmTimer(ms, member, false, acrossStops ? 0 : timerEpoch);
}

unsigned KGsmModem::ArmTimer(uint32_t ms, TimerMember member, bool untracked, unsigned epoch) {
    if (!KGsmHost::Running())
        return TimerManager::INVALID_TIMER_ID;
    // Held from before the start until the id is stored. A timer may fire at once, and BeginTimer
    // needs this lock to erase its id; without it the erase could come before the insert and leave
    // a dead id in untrackedTimers.
    std::lock_guard<std::mutex> hold(timerTarget->ids);
    auto* record = new KGsmTimer<KGsmModem>(timerTarget, member, epoch);
    const unsigned id =
        TimerManager::instance()->startTimer(ms, record, &KGsmTimer<KGsmModem>::TimerCallback);
    // No timer took the record, so it's still owned here and has to be freed.
    if (id == TimerManager::INVALID_TIMER_ID) {
        delete record;
        return id;
    }
    record->id = id;
    if (untracked)
        untrackedTimers.insert(id);
    return id;
}

void KGsmModem::StopTimer(unsigned& timer) {
    if (timer == TimerManager::INVALID_TIMER_ID)
        return;
    // stopTimer hands back the record ArmTimer gave it, and this side frees it. Deleting a null
    // result does nothing.
    delete static_cast<KGsmTimer<KGsmModem>*>(TimerManager::instance()->stopTimer(timer));
    timer = TimerManager::INVALID_TIMER_ID;
}

void KGsmModem::StartUntrackedTimer(uint32_t ms, TimerMember member) {
    // No member keeps this id, so several such timers can run side by side. The untrackedTimers
    // set is the way to stop them.
    ArmTimer(ms, member, true, timerEpoch);
}

void KGsmModem::StopUntrackedTimers() {
    std::lock_guard<std::mutex> hold(timerTarget->ids);
    for (unsigned id : untrackedTimers)
        delete static_cast<KGsmTimer<KGsmModem>*>(TimerManager::instance()->stopTimer(id));
    untrackedTimers.clear();
}

// Entry check for a fired timer. True means the callback may run and recvLock is held until
// EndTimer; false means the lock has been given back and EndTimer must not be called.
bool KGsmModem::BeginTimer(unsigned id, unsigned epoch) {
    {
        // This lock is released before recvLock is taken. Halt holds recvLock when
        // StopUntrackedTimers asks for this one, so holding both here in the opposite order could
        // deadlock.
        std::lock_guard<std::mutex> hold(timerTarget->ids);
        untrackedTimers.erase(id);
    }
    recvLock.Lock();
    // Compared under recvLock, since Halt and Shutdown change the epoch under it. For example, a
    // timer armed in epoch 3 fires while Shutdown holds the lock; once the lock is free the epoch
    // is 4 and the callback is dropped.
    if (epoch == 0 || epoch == timerEpoch)
        return true;
    recvLock.Unlock();
    return false;
}

void KGsmModem::EndTimer() { recvLock.Unlock(); }

void KGsmModem::NewTimerEpoch() {
    // Wrapping round skips 0, which is reserved for timers that outlast a stop.
    if (++timerEpoch == 0)
        timerEpoch = 1;
}

// --- state setters

void KGsmModem::State(ModemState state) {
    mdmState = state;
    Log(klTrace, "STT: MdmState = %s", ModemStateName(state));
}

void KGsmModem::SmsReadState(ModemSmsReadState state) {
    smsReadState = state;
    Log(klTrace, "STT: SmsReadState = %s", ModemSmsReadStateName(state));
}

void KGsmModem::SmsWriteState(ModemSmsWriteState state) {
    smsWriteState = state;
    Log(klTrace, "STT: SmsWriteState = %s", ModemSmsWriteStateName(state));
}

void KGsmModem::CallState(ModemCallState state) {
    // A repeated state is neither stored nor logged, so polling the call list doesn't fill the
    // trace.
    if (callState == state)
        return;
    callState = state;
    Log(klTrace, "STT: CallState = %s", ModemCallStateName(state));
}

KModemModel* KGsmModem::Modem() { return models.at(modemDevice).get(); }

KModemModel* KGsmModem::Model(ModemDevice device) { return models.at(device).get(); }

// --- command queue

KGsmModemSnapshot KGsmModem::Snapshot() {
    // Under the receive lock the values all belong to the same moment, with no half-processed line
    // between them. The caller gets copies and needs no lock to read them.
    KContextMutex hold(recvLock);
    KGsmModemSnapshot values;
    values.state = mdmState;
    values.callState = callState;
    values.smsReadState = smsReadState;
    values.smsWriteState = smsWriteState;
    values.relativeSignal = GetRelativeSignalStrength();
    values.bitErrorRate = bitErrorRate;
    values.registryStatus = registryStatus;
    values.operatorName = operatorName;
    values.serialNumber = serialNumber;
    values.imsi = imsi;
    values.iccid = iccid;
    values.msisdn = msisdn;
    values.callWaitingState = callWaitingState;
    values.unreadState = unreadState;
    values.selectedSim = selectedSim;
    values.clccStat = clccStat;
    values.clccMode = clccMode;
    values.clccNumber = clccNumber;
    values.clccFlags = clccFlags;
    return values;
}

int KGsmModem::EnqueueATCommand(const ATFifoElement& element) {
    KContextMutex hold(fifoLock);
    // Checked before the modem's state, so a full queue gives ksOverflow even in ModemError.
    if (cmdQueue.IsFull())
        return ksOverflow;
    if (mdmState == mdsModemError) {
        Log(klTrace, "ATCommand discarted: %s", element.LogText().c_str());
        return ksInvalidState;
    }
    // A running responseTimer means a command still waits for its result. This has to be worked
    // out before the Enqueue, after which the queue is no longer empty. Only an idle modem is sent
    // the command at once; otherwise the next final result fetches it.
    const bool idle = !IsRunning(responseTimer) && cmdQueue.IsEmpty();
    cmdQueue.Enqueue(element);
    if (idle)
        AdvanceInternalCmdFifo();
    return ksSuccess;
}

int KGsmModem::EnqueueATCommand(const rozozi::kstring& text, uint32_t timeout) {
    return EnqueueATCommand(ATFifoElement(text, &KGsmModem::GenericHandler, acpNormal, timeout));
}

int KGsmModem::EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                                uint32_t timeout) {
    return EnqueueATCommand(ATFifoElement(text, handler, acpNormal, timeout));
}

int KGsmModem::EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                                ModemState state, uint32_t timeout) {
    return EnqueueATCommand(ATFifoElement(text, handler, state, acpNormal, timeout));
}

int KGsmModem::EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                                ModemSmsReadState state, uint32_t timeout) {
    return EnqueueATCommand(ATFifoElement(text, handler, state, acpNormal, timeout));
}

int KGsmModem::EnqueueATCommand(const rozozi::kstring& text, ModemResponseHandler handler,
                                ModemSmsWriteState state, uint32_t timeout) {
    return EnqueueATCommand(ATFifoElement(text, handler, state, acpNormal, timeout));
}

// A list goes in whole or not at all: a half-queued start-up or dial list
// would leave the modem in a step that nothing completes.
int KGsmModem::EnqueueATCommands(KATCommandQueue list) {
    KContextMutex hold(fifoLock);
    // The room is checked for the whole list, and fifoLock stays held through the loop so that no
    // other thread can take that room. The list is a copy, so popping it leaves the caller's own
    // untouched.
    if (cmdQueue.Size() + list.Size() > KATCommandQueue::Capacity)
        return ksOverflow;
    while (!list.IsEmpty()) {
        if (const int result = EnqueueATCommand(list.Pop()))
            return result;
    }
    return ksSuccess;
}

void KGsmModem::AdvanceInternalCmdFifo() {
    KContextMutex hold(fifoLock);
    if (cmdQueue.IsEmpty()) {
        if (!IsRunning(responseTimer)) {
            Log(klNotice, "EVT: \"OK\" unexpected.");
        } else {
            // Nothing is left to send. Stopping the timer is what marks the modem idle for
            // EnqueueATCommand, and the answer just received clears the count of failed probes.
            StopTimer(responseTimer);
            recoveryCount = 0;
        }
        return;
    }
    const ATFifoElement next = cmdQueue.Pop();
    // In a queued command, mdsReady means "leave the state alone", as msrIdle and mswIdle do
    // below. A command therefore can't put the modem into Ready; its handler has to do that.
    if (next.modemState != mdsReady)
        State(next.modemState);
    if (next.smsReadState != msrIdle)
        SmsReadState(next.smsReadState);
    if (next.smsWriteState != mswIdle)
        SmsWriteState(next.smsWriteState);
    cmdHandler = next.handler ? next.handler : &KGsmModem::GenericHandler;
    cmdTimeout = next.timeout;
    // Null unless the command is one of the identification commands, so a bare number after
    // another command isn't mistaken for an identity.
    bareAnswerPrefix = BareAnswerPrefix(next.command);
    const bool written = owner.DispatchATCommand(next.command, true, next.secret);
    cmdPending = true;
    RestartTimer(responseTimer, cmdTimeout, &KGsmModem::ModemRecoveryCallBack);
    if (!written) {
        // The transport refused the line: the command ends as ERROR on the
        // next timer pass rather than after its whole time-out (not here:
        // the queue's lock is held, and the receive lock comes first).
        RestartTimer(refusedLineTimer, 0, &KGsmModem::RefusedLineCallBack);
    }
}

// Feeds a made-up ERROR through the normal path, so the command's handler sees the failure and the
// queue moves on. If the command has ended in the meantime, cmdPending is false and nothing is
// injected.
void KGsmModem::RefusedLineCallBack() {
    refusedLineTimer = 0;
    if (cmdPending)
        ReceiveLine("ERROR");
}

size_t KGsmModem::QueuedCommands() {
    KContextMutex hold(fifoLock);
    return cmdQueue.Size();
}

// Claims only OK. Another final result is left to DoCallControl, which sends an ERROR to
// OnMobileError, for instance.
bool KGsmModem::GenericHandler(ModemEvents event) { return event == meOk; }

// --- line input

void KGsmModem::ReceiveMessage(const char* line) {
    if (!line || !*line)
        return;  // the line assembler never delivers empty lines
    KContextMutex hold(recvLock);
    ReceiveLine(line);
}

void KGsmModem::ReceiveLine(const std::string& line) {
    // A line arriving in ModemError shows that the modem is alive, so a restart is tried. The line
    // itself is still processed afterwards.
    if (mdmState == mdsModemError && owner.ResetModem() == ksSuccess)
        Log(klNotice, "EVT: \"%s\" received on state mdsModemError, restarting modem to "
                      "reestablish communication", line.c_str());
    KATEventParser parser(line);
    // Message text comes before any look at the event: a body line reading "OK" must not end the
    // running command.
    if (ReceiveSmsBody(line))
        return;

    bool advance = false;
    bool handled = false;
    if (IsFinalResult(parser.event)) {
        // Sets lastError first, so that the command's handler can already read the cause.
        AdjustFailCode(parser);
        // The handler is copied and the command's fields are reset before the call, because the
        // handler may set them anew for a further step. Resetting afterwards would wipe out what
        // it set.
        const ModemResponseHandler handler = cmdHandler;
        cmdPending = false;
        cmdHandler = &KGsmModem::GenericHandler;
        cmdTimeout = DefaultCommandTimeout;
        handled = (this->*handler)(parser.event);
        // A handler that sets cmdPending again still waits for another result, so the next queued
        // command must hold back.
        advance = !cmdPending;
        if (!handled)
            handled = DoCallControl(parser);
    } else {
        if (parser.event == meCeer)
            AdjustFailCode(parser);
        handled = DoCallControl(parser);
    }

    if (!handled && parser.event == meUnknown && RecoverUnknownLine(line))
        return;
    if (parser.event == meCusd && !ussdPending) {
        OnServiceData(line);
        if (advance)
            AdvanceInternalCmdFifo();
        return;
    }
    if (!handled && ussdPending) {
        OnServiceData(line);  // one more line of a USSD text
        return;
    }
    if (!handled) {
        if (parser.event == meOk && doubleOKOnATD.armed) {
            // This OK belonged to an earlier dial command; the SMS command
            // still waits for its own result.
            doubleOKOnATD.armed = false;
            Log(klNotice, "[patch]Received OK from ATD on SendSMS proccess, running workaround");
            // The final-result branch has already dropped the handler and the pending mark, so
            // both are put back for the SMS command's real result. Returning here keeps the queue
            // from advancing. 180000 ms is three minutes.
            cmdHandler = &KGsmModem::SendSMSHandler;
            cmdTimeout = 180000;
            cmdPending = true;
            return;
        }
        Log(klNotice, "Modem event \"%s\" not handled.", line.c_str());
    }
    if (advance)
        AdvanceInternalCmdFifo();
}

namespace {
// The answers of the identification commands: the prefix a bare answer
// gets, and the labels some modems put before the value instead of the
// prefix 27.007 gives ("+ICCID: ...", "IMEI: ...").
struct KIdentityAnswer {
    const char* command;
    const char* prefix;
    const char* labels;  // '|' around each, upper case, without '+'
};
constexpr KIdentityAnswer IdentityAnswers[] = {
    {"AT+CGSN", "+CGSN: ", "|CGSN|GSN|IMEI|"},
    {"AT+CIMI", "+CIMI: ", "|CIMI|IMSI|"},
    {"AT+CCID", "+CCID: ", "|CCID|ICCID|QCCID|"},
};

const KIdentityAnswer* IdentityAnswerOf(const char* prefix) {
    // Prefixes are compared by content, not by address, so a literal from RecoverUnknownLine finds
    // its row too. A null prefix matches no row.
    for (const auto& answer : IdentityAnswers)
        if (prefix && strcmp(prefix, answer.prefix) == 0)
            return &answer;
    return nullptr;
}

// The identity a line holds: hex digits (an ICCID may end in F), maybe
// quoted, maybe after one of the answer's labels, blanks around; empty
// when the line holds none.
std::string IdentityIn(std::string text, const KIdentityAnswer& answer) {
    const auto trim = [](std::string& t) {
        const size_t first = t.find_first_not_of(' ');
        t = first == std::string::npos ? "" : t.substr(first, t.find_last_not_of(' ') - first + 1);
    };
    trim(text);
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        // Cuts out the label without a leading '+'. In "+ICCID: 89" the colon is at 6, so five
        // characters from position 1 give "ICCID", and "89" remains as the value.
        std::string label = text.substr(text[0] == '+' ? 1 : 0, colon - (text[0] == '+' ? 1 : 0));
        for (char& c : label)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // The bars make it a whole-word match: "|MEI|" isn't found in "|CGSN|GSN|IMEI|", though
        // "MEI" alone would be. A line with a foreign label is no identity.
        if (label.empty() || strstr(answer.labels, ("|" + label + "|").c_str()) == nullptr)
            return {};
        text = text.substr(colon + 1);
        trim(text);
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    // Keeps out ordinary modem lines: "RING" contains letters that aren't hex digits and gives an
    // empty result.
    if (text.empty() || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return {};
    return text;
}
}  // namespace

// Bare answers to identification commands become prefixed lines.
bool KGsmModem::RecoverUnknownLine(const std::string& line) {
    const char* prefix = nullptr;
    // Two sources give the prefix: the start-up step the modem is in, and, failing that, the
    // identification command in flight. In this step it applies to every model; the steps below
    // need a model that asks for it.
    if (mdmState == mdsGetCGMN) {
        prefix = "+CGMM: ";
    } else if (Modem()->NeedRecursiveDataRecovery()) {
        switch (mdmState) {
        case mdsQueryModemGPIOs:
        case mdsInitModem: prefix = "+CGMR: "; break;
        case mdsGetGMI: prefix = "+GMI: "; break;
        case mdsGetCGSN: prefix = "+CGSN: "; break;
        case mdsGetCIMI:
            prefix = "+CIMI: ";
            // Moved on before the line is fed in again, so that a second unknown line isn't taken
            // for another IMSI.
            State(mdsInitChannel);
            break;
        default: break;
        }
    }
    std::string value = line;
    if (const KIdentityAnswer* answer = IdentityAnswerOf(prefix)) {
        // Here the step already says what the line is, so a line that doesn't read as an identity
        // is passed on unchanged. In the branch below only a proper identity earns the prefix.
        const std::string identity = IdentityIn(line, *answer);
        if (!identity.empty())
            value = identity;
    } else if (!prefix && cmdPending && bareAnswerPrefix) {
        const std::string identity = IdentityIn(line, *IdentityAnswerOf(bareAnswerPrefix));
        if (!identity.empty()) {
            prefix = bareAnswerPrefix;
            value = identity;
            // One command yields one bare answer; later unknown lines stay unknown.
            bareAnswerPrefix = nullptr;
        }
    }
    if (!prefix)
        return false;
    // With its prefix the line parses as a known event, so the nested call doesn't come back here.
    // A bare "352" becomes "+CGSN: 352" and reaches OnMdmSerial.
    ReceiveLine(prefix + value);
    return true;
}

const char* KGsmModem::BareAnswerPrefix(const rozozi::kstring& command) {
    // The whole command must match, so a variant with parameters gets no prefix.
    for (const auto& answer : IdentityAnswers)
        if (command == answer.command)
            return answer.prefix;
    return nullptr;
}

bool KGsmModem::DoCallControl(KATEventParser& parser) {
    // +CUSD: lines and the lines of a USSD text are taken by ReceiveLine.
    static const std::map<ModemEvents, LineHandler> handlers = {
        {meNoCarrier, &KGsmModem::OnNoCarrier},
        {meNoAnswer, &KGsmModem::OnNoAnswer},
        {meBusy, &KGsmModem::OnBusy},
        {meRing, &KGsmModem::OnRing},
        {meCRing, &KGsmModem::OnRing},
        {meClip, &KGsmModem::AcceptEvent},
        {meCcwa, &KGsmModem::OnCallWaiting},
        {meClcc, &KGsmModem::OnListCurrentCalls},
        {meMcst, &KGsmModem::OnMotoCallStatus},
        {meCreg, &KGsmModem::OnRegistry},
        {meCops, &KGsmModem::OnOperatorSel},
        {meCpms, &KGsmModem::AcceptEvent},
        {meUCallStat, &KGsmModem::OnCallStatus},
        {meEcam, &KGsmModem::OnCallStatus},
        {meCimi, &KGsmModem::OnSimImsi},
        {meCcid, &KGsmModem::OnSimIccid},
        {meCpin, &KGsmModem::OnSIMCard},
        {meQss, &KGsmModem::OnTelitSimStatus},
        {meCsq, &KGsmModem::OnSigStrength},
        {meGmi, &KGsmModem::OnManufacturerId},
        {meCgmm, &KGsmModem::OnModelId},
        {meCgmr, &KGsmModem::OnMdmRevision},
        {meCgsn, &KGsmModem::OnMdmSerial},
        {meCmee, &KGsmModem::OnErrorConfig},
        {meMioc, &KGsmModem::OnMotoGPIO},
        {meUGpio, &KGsmModem::OnUbloxGPIO},
        {meUGpioR, &KGsmModem::OnUbloxGPIO},
        {meCrsm, &KGsmModem::OnSIMAccess},
        {meCnum, &KGsmModem::OnSimMsisdn},
        {meCmgs, &KGsmModem::OnSMSSend},
        {meCmti, &KGsmModem::OnSMSArrive},
        {meCdsi, &KGsmModem::OnSMSArrive},
        {meCbm, &KGsmModem::OnSMSBroadcast},
        {meCmgr, &KGsmModem::OnSMSRead},
        {meCmgl, &KGsmModem::OnSMSList},
        {mePrompt, &KGsmModem::OnPrompt},
        {meCind, &KGsmModem::OnIndicatorControl},
        {meCmsError, &KGsmModem::OnSMSErrorLine},
        {meCmeError, &KGsmModem::OnMobileError},
        {meCeer, &KGsmModem::OnCallError},
        {meError, &KGsmModem::OnMobileError},
        {meEchoUpper, &KGsmModem::AcceptEvent},
        {meEchoLower, &KGsmModem::AcceptEvent},
    };
    // True needs both a row and a handler that accepts the line. The AcceptEvent rows are for
    // known lines that need no work here; without them ReceiveLine would log those lines as not
    // handled or add them to a pending USSD text.
    const auto row = handlers.find(parser.event);
    return row != handlers.end() && (this->*row->second)(parser);
}

bool KGsmModem::AcceptEvent(KATEventParser&) { return true; }

// --- failure causes

void KGsmModem::AdjustFailCode(KATEventParser& parser) {
    switch (parser.event) {
    case meOk: lastError = 0; break;
    case meAborted: lastError = 33; break;
    case meCmeError:
    case meError: CheckFailCode(parser, &ModemCMEEString, MobileErrorDefault); break;
    // An end cause the modem gives as an unknown text or number keeps the
    // cause of the result code that ended the call.
    case meCeer: CheckFailCode(parser, &ModemCEERString, endCause); break;
    case meCmsError: CheckFailCode(parser, &ModemCMSString, 127); break;
    default:
        lastError = MobileErrorDefault;
        Log(klNotice, "EVT: unknown error unexpected. Modem reseted?");
        break;
    }
}

void KGsmModem::CheckFailCode(KATEventParser& parser, ModemStringLookup textOf,
                              unsigned fallback) {
    const char* eventText = ModemEventText(parser.event);
    if (parser.count == 0) {
        Log(klNotice, "EVT: \"%s\" unexpected. Modem reseted?", eventText);
        lastError = fallback;
        return;
    }
    const bool ceer = parser.event == meCeer;
    // Models place the end cause at different positions in +CEER, so the model picks the index
    // from the number of parameters. The other results carry their cause first.
    const int index = ceer ? Modem()->AdjustCEERParam(parser.count) : 0;
    const char* given = parser.GetSafeParam(static_cast<unsigned char>(index));
    // "+CME ERROR: 10" gives 10 directly, while a cause sent as words is looked up in the same
    // table by its text.
    int code = StartsWithDigit(given) ? parser.GetNumber(static_cast<unsigned char>(index))
                                      : CodeOfText(textOf, given, static_cast<int>(fallback));
    const char* text = textOf(code);
    // A number the table doesn't know says nothing useful, so the caller's fallback replaces it:
    // 127 for an SMS error, the earlier endCause for +CEER.
    if (strcmp(text, "reserved") == 0)
        code = static_cast<int>(fallback);
    if (ceer)
        Log(klTrace, "LastError = %d - %s.", code, text);
    else
        Log(klNotice, "Advice, (St: %s, Ev: \"%s\" [%d]) %s.", ModemStateName(mdmState),
            eventText, code, text);
    lastError = static_cast<unsigned>(code);
}

bool KGsmModem::OnMobileError(KATEventParser& parser) {
    if (parser.count == 0) {
        lastError = MobileErrorDefault;
        Log(klNotice, "EVT: \"ERROR\" unexpected. Modem reseted?");
        return true;
    }
    const int code = parser.GetNumber(0);
    // Both ends are inclusive: 511 is kept, while 0 and 512 become 100.
    lastError = code >= 1 && code <= static_cast<int>(MaxMobileError)
                    ? static_cast<unsigned>(code)
                    : MobileErrorDefault;
    Log(klNotice, "Advice, (St: %s, Ev: \"+CME: %d\") %s.", ModemStateName(mdmState),
        static_cast<int>(lastError), ModemCMEEString(static_cast<int>(lastError)));
    // AdjustFailCode also stores 33 for an aborted command; such an end skips the SIM check and
    // isn't logged as unexpected.
    if (lastError == 33)
        return true;
    if (!CheckSIMFailure())
        Log(klNotice, "EVT: \"+CME ERROR: %d\" unexpected", static_cast<int>(lastError));
    return true;
}

// --- liveness

void KGsmModem::CheckModemCallBack() {
    KContextMutex hold(recvLock);
    switch (mdmState) {
    // Only the settled states are probed. During start-up other commands are under way, so the
    // check just waits for its next period. The answer comes back through OnErrorConfig.
    case mdsReady:
    case mdsSIMCardError:
    case mdsNetworkError:
    case mdsRegistryError:
    case mdsSimCardOff: EnqueueATCommand("AT+CMEE?", DefaultCommandTimeout); break;
    default: break;
    }
    RestartTimer(checkModemTimer, CheckModemPeriod, &KGsmModem::CheckModemCallBack);
}

bool KGsmModem::OnErrorConfig(KATEventParser& parser) {
    if (parser.count == 0)
        return true;
    // Any value proves that the modem is answering, so the count of failed probes starts again,
    // whether the periodic check or a recovery probe asked.
    recoveryCount = 0;
    switch (parser.GetNumber(0)) {
    case 0:
        // The modem lost the error reporting set at start-up: it restarted
        // by itself.
        switch (mdmState) {
        case mdsSearchModem:
        case mdsQueryModem:
        case mdsQueryModemGPIOs:
        case mdsInitModem:
            Log(klNotice, "Abnormal! Modem responding AT+CMEE? on modem initialization "
                          "procedure (MdmState: %s), ignoring...", ModemStateName(mdmState));
            break;
        default:
            Log(klWarning, "Modem performed spurious reset (MdmState: %s), power supply "
                           "failure? Restarting...", ModemStateName(mdmState));
            owner.ResetModem();
            break;
        }
        break;
    case 1:
        // The call listing went unanswered until the probe got through, so it's asked for again
        // with its own short time-out.
        if (cmdHandler == &KGsmModem::CallListWorkaroundHandler)
            EnqueueATCommand(ATFifoElement("AT+CLCC", &KGsmModem::CallListWorkaroundHandler,
                                           acpHigh, 2000));
        break;
    default: break;
    }
    return true;
}

void KGsmModem::ModemRecoveryCallBack() {
    KContextMutex hold(recvLock);
    if (mdmState == mdsSearchModem)
        Log(klTrace, "Command not responding, still trying to start communication...");
    else
        Log(klNotice, "Abnormal! Command not responding, trying to reestablish communication...");
    // The count is compared before it grows. With a limit of 2, the expiries at counts 0 and 1
    // each send a probe and the one at count 2 gives up.
    if (recoveryCount++ >= MaxRecoveryProbes) {
        Log(klWarning, "No communication to modem.");
        PhysicalModemError();
        return;
    }
    // Written straight to the owner, past the queue, which is still waiting for the unanswered
    // command. cmdHandler stays in place, so the final result after the probe ends that command
    // and lets the queue go on.
    owner.DispatchATCommand("AT+CMEE?", true, false);
    RestartTimer(responseTimer, ProbeInterval, &KGsmModem::ModemRecoveryCallBack);
}

// --- profile

const KGsmProfileKeys& KGsmModem::Profile() {
    return owner.GetProfile();
}
uint32_t KGsmModem::CheckNetworkTimeOut() { return Profile().CheckNetworkTimeOut; }

rozozi::kstring KGsmModem::DefaultTextCoding() {
    // An empty profile entry means the built-in default, so callers don't get an empty coding
    // name.
    const rozozi::kstring& coding = Profile().DefaultSmsTextCoding;
    return coding.empty() ? rozozi::kstring(KGsmProfileKeys::SmsTextCodingDefault) : coding;
}

bool KGsmModem::HexEncodeReceived8bitSms() { return Profile().HexEncodeReceived8bitSms; }

// --- log

void KGsmModem::Log(KLogLevel level, const char* fmt, ...) {
    // Checked before formatting, so a disabled level costs little. Text from the modem must come
    // in as an argument, never as fmt: a '%' in it would be read as a format directive.
    if (!owner.IsGsmLogActive(level))
        return;
    va_list args;
    va_start(args, fmt);
    rozozi::kstring text;
    text.vFormat(fmt, args);
    va_end(args);
    // The modem's own lines are quoted into log lines: never raw.
    owner.GsmLog(level, PrintableModemText(text));
}
