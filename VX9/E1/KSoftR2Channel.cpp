/*
 * Runs the line signalling of a digital R2 channel on the host, with received line codes,
 * application commands and timer expiries meeting under one recursive lock. The pair side and
 * lineState decides how an input is read: OnLineReceived hands a code to FSMLineA on an outgoing
 * call, to FSMLineB on an incoming one, and handles it itself when no call holds the line. The
 * handlers those choose set the outgoing line bits, switch the MFC mode, arm or stop timer slots
 * and notify the application. Calls that end normally or by fault come back to rest through
 * ToRest, and OnIdle holds the channel in Releasing until the far end also shows idle bits.
 */
#include "VX9/E1/KSoftR2Channel.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ROzozi/TimerManager.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KLink.h"

KLogger KSoftR2Channel::Logger(klsR2, -1, "SOFTR2", "r2", 16);

namespace {

using Side = KSoftR2Channel::LineSide;
using State = KSoftR2Channel::LineStates;

// Received codes are judged by bits A and B only.
enum AB : uint8_t { ab00 = 0, ab01 = 1, ab10 = 2, ab11 = 3 };
// Drops bits C and D, so codes that differ only there are judged alike: 13 (1101) gives ab11 and 9
// (1001) gives ab10.
AB BitsAB(uint8_t code) {
    return static_cast<AB>((code >> 2) & 3);
}

// Added to the timeouts taken from the profile, so the host's timer runs out a little after the
// configured limit and not exactly on it.
constexpr uint32_t kProfileMargin = 250;
// Passed to FSMRegisterA by OnSeizureAck to start the register exchange. It lies outside 1 to 15,
// the range of R2 register signals, so it cannot be mistaken for a received one.
constexpr uint8_t kStartInput = 42;
constexpr int32_t kEvBillingPulse = 8;

// CM_LOCK_INCOMING .. CM_UNLOCK_OUTGOING, CM_START/STOP_SEND_FAIL.
constexpr int kLockIncoming = 16;
constexpr int kUnlockIncoming = 17;
constexpr int kLockOutgoing = 18;
constexpr int kUnlockOutgoing = 19;
constexpr int kStartSendFail = 20;
constexpr int kStopSendFail = 21;

enum Cadence : int { cdRingBack = 0, cdContinuous = 1, cdBusy = 2, cdUnreachable = 3 };

// The length limit bounds the strcpy calls in MakeCall, so it has to be checked before them. An
// empty string passes, because all_of is true for an empty range.
bool ValidNumber(const char* text) {
    const size_t length = strlen(text);
    if (length > KSoftR2Channel::MaxDigits)
        return false;
    return std::all_of(text, text + length,
                       [](char c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; });
}

}  // namespace

// ---- Timer records

template <>
void KChannelTimer<KSoftR2Channel>::TimerCallback(void* data) {
    // The fired record belongs to this callback from here on and is freed on every way out,
    // including an exception.
    std::unique_ptr<Record> record(static_cast<Record*>(data));
    try {
        // The record carries a channel id, not a pointer, so the channel is looked up at expiry.
        // An exception from the lookup or the handler is logged here and does not reach the timer
        // manager.
        KChannelRef channel = record->channel.Ref();
        if (auto* r2 = dynamic_cast<KSoftR2Channel*>(channel.Channel()))
            r2->OnTimer(*record);
    } catch (const std::exception& e) {
        TimerManager::Log(klWarning, "%s", e.what());
    }
}

// The names are indexed by timer kind, so their order must follow the tm values. A kind past the
// end of the table gives "UNKNOWN".
const char* KSoftR2Channel::TimersToString(uint32_t kind) {
    static const char* const names[] = {"Seize",          "Presence",       "Absence",
                                        "Connect",        "Disconnect",     "MFC Receive",
                                        "Seizure Answer", "Pulse Duration", "Congestion",
                                        "Fail Recover",   "MFC Finalize",   "UNKNOWN",
                                        "Reseize"};
    return kind < std::size(names) ? names[kind] : "UNKNOWN";
}

// Read when a timer is armed, so a changed profile affects the next start and not a timer already
// running. A SeizeConfirmationTimeout of 5000 gives 5250; an unlisted kind gives 0.
uint32_t KSoftR2Channel::DurationOf(uint32_t kind, const KR2Profile& p) {
    switch (kind) {
    case tmSeize:
        return p.SeizeConfirmationTimeout + kProfileMargin;
    case tmPresence:
        return p.ForwardMfcSendingTimeout + kProfileMargin;
    case tmAbsence:
        return p.ForwardMfcSilenceTimeout + kProfileMargin;
    case tmConnect:
        return p.AnswerSignalReceptionTimeout + kProfileMargin;
    case tmDisconnect:
        // The cap applies before the margin is added, so the longest wait is the maximum plus 250.
        return std::min<uint32_t>(p.DisconnectConfirmationTime,
                                  KR2ProfileData::def::MaxDisconnectConfirmationTime) +
               kProfileMargin;
    case tmMfcReceive:
        return p.ForwardMfcReceptionTimeout + kProfileMargin;
    case tmSeizureAnswer:
        return p.SeizeTimeout + kProfileMargin;
    case tmPulseDuration:
        return p.MfcPulseTime + kProfileMargin;
    case tmCongestion:
        return 1000;
    case tmFailRecover:
        return 2000;
    case tmMfcFinalize:
        return 100;
    case tmCadence:
        return 150;
    default:
        return 0;
    }
}

// ---- Construction

KSoftR2Channel::KSoftR2Channel(KChannelGroup* group)
    : KCASChannel(group, ksigR2Digital),
      country(KR2Country::Current()),
      timers(KBehaviorTimers::Current()) {
    // Both defaults are looked up in the country's tables, so country has to be set first, as the
    // initialiser list does. MakeCall and the command handlers may replace them later.
    callerCategory = static_cast<uint8_t>(KR2Country::g2GenericToIntl(1, country));
    groupBCondition = static_cast<uint8_t>(KR2Country::gbGenericToIntl(1, country));
    SetPulseDetectDuration(0, 0);
}

// Stop returns the record of a timer that has not fired and null otherwise. Deleting null does
// nothing, and a record already handed to TimerCallback is freed there.
KSoftR2Channel::~KSoftR2Channel() {
    // Pending records are ours to free; a late one finds no channel.
    for (uint32_t slot = 0; slot < SlotCount; ++slot)
        if (slots[slot].id != 0)
            delete static_cast<TimerRecord*>(timers.Stop(slots[slot].id));
}

// Callers get a usable reference even without a group or when the lookup throws. The fallback is a
// static object, so the reference outlives the call.
const KR2Profile& KSoftR2Channel::Profile() {
    try {
        if (KChannelGroup* owner = GetGroup())
            return owner->GetConfig().GetSignalingConfig<KR2Profile>();
    } catch (const std::exception& e) {
        Log(klNotice, "%s", e.what());
    }
    static const KR2Profile defaults;
    return defaults;
}

// Gives null when the device, the group or the link is not available, so callers must test the
// result. The max with 0 matters because the comparison is unsigned: a count of -1 would otherwise
// become a huge limit and let any index through.
KLink* KSoftR2Channel::Link() const {
    if (!device || !group ||
        group->GetGroupIndex() >= static_cast<uint32_t>(std::max(device->GetLinkCount(), 0)))
        return nullptr;
    try {
        return device->GetLink(group->GetGroupIndex());
    } catch (const std::exception&) {
        return nullptr;
    }
}

uint32_t KSoftR2Channel::IncomingDigitsCount() const {
    const KLink* link = Link();
    return link ? link->GetIncomingDigitsCount() : 4;
}

// Looks up whether this circuit takes incoming calls, outgoing calls or both. The modulo keeps the
// channel number within the profile's table.
uint32_t KSoftR2Channel::Direction() {
    return Profile().Channels[GetGroupChannelNumber() % KR2Channels::Count];
}

// ---- Helpers

void KSoftR2Channel::SetLine(uint8_t code) {
    rozozi::kstring text;
    KR2Country::LineTraceText(text, code, KR2Country::kSent, KR2Country::LineOutgoingToString(code));
    LogMonitor(text);
    // The trace above sees the whole code, while the line takes the low four bits: 0x19 would go
    // out as 9.
    KCASChannel::SetLine(code & 0x0F);
}

// The text depends on side and registerState as they are now, so whether a caller changes them
// before or after sending shows in the trace.
void KSoftR2Channel::TraceMfc(uint8_t signal, uint8_t direction) {
    rozozi::kstring text;
    KR2Country::MfcTraceText(text, signal, direction, side, registerState, country);
    if (!text.empty())
        LogMonitor(text);
}

void KSoftR2Channel::SendMfc(uint8_t signal) {
    TraceMfc(signal, KR2Country::kSent);
    Trace("TX_MFC: [%d]", signal);
    // Kept so that OnIdle knows whether a signal must still be ended with SendMfc(0). That call
    // stores 0 here, so a second OnIdle does not send it again.
    lastMfcSent = signal;
    if (device)
        device->GetMessageHandler().SendMfc(Self(), signal);
}

void KSoftR2Channel::Silence() {
    if (device)
        SwitchAudio(false);
}

// Mode 1 is set for an incoming register exchange, 2 for an outgoing one and 0 ends it. In modes 1
// and 2 the input is muted and cadence and DTMF detection are blocked, so that register tones are
// not taken for either. Leaving the mode at 1 or 2 after the exchange would keep them blocked,
// which is why ToRest and OnAnswered set 0.
void KSoftR2Channel::SetMfcMode(uint8_t mode) {
    Trace("Setting MFC mode to %d", mode);
    if (device) {
        try {
            device->GetMessageHandler().ConfigureMFC(Self(), static_cast<KCallStatus>(mode));
        } catch (const KNotImplementedException& e) {
            // A device that does not implement the call is traced and passed over; the muting and
            // blocking below still take place.
            Trace("%s", e.what());
        }
    }
    KCadenceBehavior* cadence = Binding().GetCadenceBehavior();
    if (mode == 0) {
        Mute(KFeatureLocation::Input, false);
        if (cadence)
            cadence->SetBlocked(false);
        Binding().GetDtmfBehavior().SetBlocked(false);
    } else if (mode == 1 || mode == 2) {
        Mute(KFeatureLocation::Input, true);
        if (cadence) {
            cadence->Stop();
            cadence->SetBlocked(true);
        }
        Binding().GetDtmfBehavior().SetBlocked(true);
    }
}

// The types are those of the Cadence enum, and any other value keeps the default "100,100". The
// choice becomes parameter text that KCadenceParams reads, and an exception from reading or
// starting it is turned into ksFail.
int KSoftR2Channel::StartCadence(int type) {
    const char* times = "100,100";
    switch (type) {
    case cdRingBack:
        times = "1000,4000";
        break;
    case cdContinuous:
        times = "continuous";
        break;
    case cdBusy:
        times = "250,250";
        break;
    case cdUnreachable:
        times = "750,250,250,250";
        break;
    default:
        break;
    }
    std::string text = std::string("cadence_times=\"") + times + "\"";
    try {
        KCadenceParams params(text.data());
        return GetBehaviours().StartCadence(&params);
    } catch (const std::exception& e) {
        Log(klNotice, "%s", e.what());
        return ksFail;
    }
}

void KSoftR2Channel::StopCadence() {
    // The cadence slot is cleared first, so a cadence step still waiting on its timer does not
    // follow the stop.
    StopTimer(slCadence, tmCadence);
    GetBehaviours().StopCadence();
}

// A slot holds one timer, so starting it again replaces the earlier one. On failure the slot stays
// empty, the record is freed by its unique_ptr and the caller gets false.
bool KSoftR2Channel::StartTimer(uint32_t slot, uint32_t kind, Handler handler) {
    StopTimer(slot, kind);
    // Generations are unique in the process: a late record of a channel
    // that was replaced never matches a slot of its successor.
    auto record = std::make_unique<TimerRecord>(
        TimerRecord{KChannelId(this), handler, slot, ++timerGenerations});
    const unsigned id = timers.Start(DurationOf(kind, Profile()), record.get(),
                                     &KChannelTimer<KSoftR2Channel>::TimerCallback);
    if (id == TimerManager::INVALID_TIMER_ID) {
        Log(klNotice, "Unable to start '%s' timer!", TimersToString(kind));
        return false;
    }
    // Callers hold the lock, so an expiry that comes at once waits in OnTimer until the slot has
    // its generation. Without the lock it could compare against an empty slot and be dropped.
    slots[slot] = {id, record->generation};
    record.release();  // the timer owns it now
    return true;
}

// True means that nothing was armed or that the timer was cancelled in time; false means it had
// already expired. OnTimer leaves the slot filled, so stopping a timer whose handler has run also
// gives false.
bool KSoftR2Channel::StopTimer(uint32_t slot, uint32_t kind, bool warn) {
    TimerInfo& info = slots[slot];
    if (info.id == 0) {
        if (warn)
            Log(klNotice, "Already stopped '%s' timer!", TimersToString(kind));
        return true;
    }
    void* pending = timers.Stop(info.id);
    // Clearing sets the generation to 0, which no record carries. An expiry that has fired but
    // still waits for the lock then fails the comparison in OnTimer and does nothing.
    info = {};
    if (pending) {
        delete static_cast<TimerRecord*>(pending);
        return true;
    }
    if (warn)
        Log(klNotice, "Stopping '%s' timer already expired!", TimersToString(kind));
    return false;
}

// With keepEndOfNumber the end-of-number and cadence timers keep running; InternalSendFail asks
// for this, OnIdle does not. The kinds table is indexed by slot and must follow the slot order.
// Its entries name the timer in messages and do not choose what is stopped.
void KSoftR2Channel::StopAllTimers(bool keepEndOfNumber) {
    static constexpr uint32_t kinds[SlotCount] = {
        tmSeize,           tmPresence,   tmPresence,      tmAbsence, tmConnect,
        tmDisconnect,      tmFailRecover, tmMfcReceive,   tmSeizureAnswer,
        tmPulseDuration,   tmCongestion, tmMfcFinalize,   tmCadence};
    for (uint32_t slot = 0; slot < SlotCount; ++slot) {
        if (keepEndOfNumber && (slot == slEndOfNumber || slot == slCadence))
            continue;
        StopTimer(slot, kinds[slot]);
    }
}

void KSoftR2Channel::OnTimer(const TimerRecord& record) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Stopped or re-armed while this expiry waited for the lock.
    if (slots[record.slot].generation != record.generation)
        return;
    (this->*record.handler)();
}

void KSoftR2Channel::ClearNumbers() {
    dialledNumber[0] = '\0';
    callingNumber[0] = '\0';
    dialledIndex = 0;
    callingIndex = 0;
}

// The line state of a channel at rest: side None, MFC off, no numbers.
void KSoftR2Channel::ToRest(LineStates state) {
    // With side None, later line codes are handled by the switch in OnLineReceived and no longer
    // by FSMLineA or FSMLineB. Anything that depends on the side or the numbers of the old call
    // must therefore be done before coming here.
    lineState = state;
    side = LineSide::None;
    SetMfcMode(0);
    ClearNumbers();
}

// ---- Channel operations

int32_t KSoftR2Channel::TranslateBlockCollectCallResponse(const rozozi::kstring& response) {
    // The comparisons ignore case. An empty text counts as "Busy", and an unknown one is logged
    // and gets the same value 2, so the caller always has a condition to work with.
    if (response.empty() || strcasecmp(response.c_str(), "Busy") == 0)
        return 2;
    if (strcasecmp(response.c_str(), "Invalid number") == 0)
        return 7;
    if (strcasecmp(response.c_str(), "Out of service") == 0)
        return 8;
    Log(klNotice, "Invalid collect call response %s", response.c_str());
    return 2;
}

void KSoftR2Channel::GetStatus(VX9_CHANNEL_STATUS* status) {
    // The base class fills the structure first, since AddInfo is then overwritten with the R2
    // value.
    KChannel::GetStatus(status);
    std::lock_guard<std::recursive_mutex> hold(lock);
    switch (callStatus) {
    case kcsOutgoing:
        status->AddInfo = 3;
        break;
    case kcsIncoming:
        status->AddInfo = 5;
        break;
    case kcsFail:
        status->AddInfo = lineState == LineStates::Blocked ? 81 : 33;
        break;
    default:
        status->AddInfo = 0;
        break;
    }
}

// Parameters are checked before the line is seized, so a refused call leaves the circuit untouched
// and in Idle. After the seizure code is sent, the far end's acknowledgement arrives through
// FSMLineA, or SeizureTimer ends the attempt.
int32_t KSoftR2Channel::MakeCall(KMakeCallParams* params) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // On a circuit for incoming calls only, the command succeeds and the refusal arrives as
    // events: a failed seizure followed by a release.
    if (Direction() == KR2Channels::krdIncoming) {
        NotifySeizeResult(false, 2);
        NotifyRelease(0, 0);
        return ksSuccess;
    }
    if (lineState == LineStates::Blocked)
        return ksLocked;
    if (lineState != LineStates::Idle)
        return ksBusy;
    if (outgoingLocked)
        return ksLocked;
    ClearNumbers();
    const char* dest = params ? params->ValueOf("dest_addr") : nullptr;
    if (!dest || !ValidNumber(dest))
        return ksInvalidParams;
    // The link's prefix goes in front of orig_addr and counts towards the length limit: prefix
    // "4833" and "1234" make "48331234". Without orig_addr the prefix alone is the calling number.
    const KLink* link = Link();
    std::string calling = link ? link->GetCentralOfficePrefix().c_str() : "";
    if (const char* orig = params->ValueOf("orig_addr"))
        calling += orig;
    if (!ValidNumber(calling.c_str()))
        return ksInvalidParams;
    uint8_t category = callerCategory;
    if (const char* text = params->ValueOf("r2_categ_a")) {
        // Text that is not a number becomes 0 and is refused by the range check.
        category = static_cast<uint8_t>(atoi(text));
        if (category < 1 || category > 15)
            return ksInvalidParams;
    }
    strcpy(dialledNumber, dest);
    strcpy(callingNumber, calling.c_str());
    // The category stays in force for later calls that do not give their own.
    callerCategory = category;
    SetLine(lcSeizure);
    lineState = LineStates::Seized;
    side = LineSide::Outgoing;
    OnCallBegin(kcsOutgoing);
    return StartTimer(slSeize, tmSeize, &KSoftR2Channel::SeizureTimer) ? ksSuccess
                                                                        : ksNotAvailable;
}

int32_t KSoftR2Channel::Connect(KConnectParams*) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Trace("Connect");
    // ClearBack is accepted as well as Register, so an incoming call that was hung up here can be
    // answered again while the far end still holds the line.
    if (side != LineSide::Incoming ||
        (lineState != LineStates::Register && lineState != LineStates::ClearBack))
        return ksInvalidState;
    // An answer during the register exchange would cut it short, so the request is only remembered
    // until the exchange has finished.
    if (registerFinished)
        InternalConnect();
    else
        connectPending = true;
    return ksSuccess;
}

int32_t KSoftR2Channel::RingBack(KRingBackParams* params) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (callStatus != kcsIncoming)
        return ksInvalidState;
    StopTimer(slMfcReceive, tmMfcReceive);
    const char* text = params ? params->ValueOf("r2_cond_b") : nullptr;
    const auto signal = static_cast<uint8_t>(text ? atoi(text)
                                                  : KR2Country::gbGenericToIntl(1, country));
    // Refuses 0, which is also what atoi gives for text that is not a number, and values such as
    // 16 whose low four bits are zero.
    if ((signal & 0x0F) == 0)
        return ksInvalidParams;
    // A signal goes out here only when the stored condition is "none" and the collect call was not
    // refused. Otherwise the command succeeds without sending.
    if (groupBCondition == NoSignal && !collectCallRefused)
        return ChangeLineCondition(signal, false);
    return ksSuccess;
}

int32_t KSoftR2Channel::PreConnect(KPreConnectParams*) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    StopCadence();
    EnableAudio();
    return ksSuccess;
}

// The outgoing side clears forward and waits for the far end, unless the type is "release" or no
// confirmation is wanted. The incoming side clears back, forces the release or confirms a far-end
// disconnect, depending on type and state. The type is checked first, so a wrong one is refused
// even on an idle channel.
int32_t KSoftR2Channel::Disconnect(KDisconnectParams* params) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Trace("Disconnect");
    rozozi::kstring type = "none";
    if (const char* given = params ? params->ValueOf("r2_type") : nullptr) {
        if (strcasecmp(given, "standard") != 0 && strcasecmp(given, "force") != 0 &&
            strcasecmp(given, "release") != 0 && strcasecmp(given, "none") != 0) {
            Log(klNotice, "Invalid r2_type '%s'", given);
            return ksInvalidParams;
        }
        // Stored in lower case because the comparisons below are exact: "Force" is accepted above
        // and must match "force" later.
        type = given;
        std::transform(type.begin(), type.end(), type.begin(),
                       [](char c) { return static_cast<char>(tolower(c)); });
    }
    if (lineState == LineStates::Idle)
        return ksInvalidState;
    if (side == LineSide::Outgoing) {
        if (type == "release" || !GetDisconnectConfirm()) {
            OnIdle();
            return ksSuccess;
        }
        SetLine(lcClearForward);
        lineState = LineStates::ClearForward;
        return StartTimer(slDisconnect, tmDisconnect, &KSoftR2Channel::DisconnectTimer) ? ksSuccess
                                                                                        : ksFail;
    }
    if (side != LineSide::Incoming)
        return ksInvalidState;
    if (type == "release") {
        OnIdle();
        return ksSuccess;
    }
    // The profile's ForcedDisconnection counts only when no type was asked for; an explicit
    // "standard" overrides it and goes on to the switch.
    if (type == "force" || (type == "none" && Profile().ForcedDisconnection))
        return ForceDisconnect();
    switch (lineState) {
    case LineStates::Register:
        return ForceDisconnect();
    case LineStates::Idle:
    case LineStates::Seized:
        break;
    case LineStates::ClearForward:
        // The far end has already cleared and OnClearFwd is waiting for this command. The timer is
        // stopped here because SendDisconnectConfirm does not stop it, and it would otherwise run
        // OnIdle on a channel already released.
        StopTimer(slDisconnect, tmDisconnect);
        SendDisconnectConfirm();
        break;
    default:
        SetLine(lcClearBack);
        // A call locked while answered keeps Blocked, so that the far end's release leads FSMLineB
        // to block the line again and not to free it.
        if (lineState != LineStates::Blocked)
            lineState = LineStates::ClearBack;
        break;
    }
    return ksSuccess;
}

int32_t KSoftR2Channel::Lock(int32_t code) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (lineState != LineStates::Idle && lineState != LineStates::Answered)
        return ksInvalidState;
    if (code == kLockIncoming) {
        // On an answered call the line bits stay as they are and only the state changes, so the
        // conversation goes on. On an idle line the blocking code is sent at once.
        if (lineState == LineStates::Idle)
            SetLine(lcBlocking);
        lineState = LineStates::Blocked;
        return ksSuccess;
    }
    if (code == kLockOutgoing) {
        // Nothing is sent on the line; MakeCall checks the flag and returns ksLocked.
        outgoingLocked = true;
        return ksSuccess;
    }
    return ksFail;
}

int32_t KSoftR2Channel::Unlock(int32_t code) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Unlocking goes through OnIdle, so the circuit is available again once the far end shows idle
    // bits, not merely when the command returns.
    if (code == kUnlockIncoming)
        OnIdle();
    else if (code == kUnlockOutgoing)
        outgoingLocked = false;
    return ksSuccess;
}

int32_t KSoftR2Channel::SendFail(int code) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (code == kStartSendFail) {
        if (lineState != LineStates::Idle && lineState != LineStates::Answered)
            return ksInvalidState;
        return InternalSendFail(2, false);
    }
    if (code == kStopSendFail) {
        OnIdle();
        return ksSuccess;
    }
    return ksInvalidParams;
}

int32_t KSoftR2Channel::EndOfNumber() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Sent before registerState changes, so the trace describes the signal in the state that led
    // to it.
    SendMfc(3);
    registerState = 8;
    return ksSuccess;
}

void KSoftR2Channel::OnPhysicalFail(int32_t&) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Trace("OnPhysicalFail()");
    // InternalSendFail refuses a channel that is already Failed, so repeated physical failures are
    // reported once.
    InternalSendFail(1, false);
}

void KSoftR2Channel::OnPhysicalOk() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Trace("OnPhysicalOk()");
    SetLine(lcIdle);
    Silence();
    NotifyRelease(0, 0);
    // Goes straight to Idle, without the Releasing step in which OnIdle waits for the far end's
    // bits.
    ToRest(LineStates::Idle);
    ResetRegFSM();
    registerFinished = false;
}

// Incremented before use, so the first record gets 1 and 0 is left to mean an empty slot.
std::atomic<uint64_t> KSoftR2Channel::timerGenerations{0};

void KSoftR2Channel::SoftTickTimer(uint32_t tick) {
    // The tick settles received bits, which the line handlers read.
    std::lock_guard<std::recursive_mutex> hold(lock);
    KCASChannel::SoftTickTimer(tick);
}

void KSoftR2Channel::StartUp() {
    KCASChannel::StartUp();
    Silence();
}

void KSoftR2Channel::SetChannelResources(const KChannelGroupProfile& profile) {
    const KR2Profile& r2 = profile.GetSignalingConfig<KR2Profile>();
    // The same SeizeTimeout also feeds the tmSeizureAnswer timer, where the margin is added to it.
    Binding().GetSeizeBehavior().SetTimeout(r2.SeizeTimeout);
    if (KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior())
        doubleAnswer->Configure();
    KMixerChannel::SetChannelResources(profile);
}

void KSoftR2Channel::OnCASPulseDetected(uint8_t code, uint8_t) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // During an answered call these bits as a detected pulse mean billing. The same bits arriving
    // through OnLineReceived end an outgoing call, so the two paths must stay apart.
    if (lineState == LineStates::Answered && BitsAB(code) == ab10)
        CreateAndEnqueueEvent(kEvBillingPulse, this, 0, nullptr, 0);
}

int KSoftR2Channel::CmdSendLineCond(const KChannelRef& channel, VX9_COMMAND* command) {
    auto* r2 = dynamic_cast<KSoftR2Channel*>(channel.Channel());
    if (!r2)
        return ksNotAvailable;
    if (!command->Params)
        return ksInvalidParams;
    // The first byte is the signal number itself, not text as in RingBack. Code 128 stores it as
    // the group B condition; other codes send it now.
    const auto signal = static_cast<uint8_t>(static_cast<const char*>(command->Params)[0]);
    std::lock_guard<std::recursive_mutex> hold(r2->lock);
    return r2->ChangeLineCondition(signal, command->Code == 128);
}

int KSoftR2Channel::CmdSetCallerCategory(const KChannelRef& channel, VX9_COMMAND* command) {
    auto* r2 = dynamic_cast<KSoftR2Channel*>(channel.Channel());
    if (!r2)
        return ksNotAvailable;
    if (!command->Params)
        return ksInvalidParams;
    // The byte is the category itself: the character '5' would be 53 and is refused.
    const auto category = static_cast<uint8_t>(static_cast<const char*>(command->Params)[0]);
    if (category > 15)
        return ksInvalidParams;
    std::lock_guard<std::recursive_mutex> hold(r2->lock);
    r2->callerCategory = category;
    return ksSuccess;
}

int32_t KSoftR2Channel::ChangeLineCondition(uint8_t signal, bool storeOnly) {
    // Leaves 0 to 15 and 255. Storing accepts these, while sending also turns away 0 and NoSignal
    // below.
    if (signal >= 16 && signal <= 254)
        return ksInvalidParams;
    if (storeOnly) {
        groupBCondition = signal;
        return ksSuccess;
    }
    // "None" is a stored condition only, and 0 is no signal: neither is a
    // tone to send.
    if (signal == NoSignal || signal == 0)
        return ksInvalidParams;
    // Set before sending because the trace text is built from it.
    registerState = 10;
    SendMfc(signal);
    sentCondition = signal;
    return ksSuccess;
}

// ---- Line signalling: received codes

void KSoftR2Channel::OnLineReceived(uint8_t code) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Trace("OnLineReceived( code=%s )", GetLineStateStr(code).c_str());
    rozozi::kstring text;
    KR2Country::LineTraceText(text, code, KR2Country::kReceived,
                              KR2Country::LineIncomingToString(code, lineState, side));
    LogMonitor(text);
    // Must be stored before the code is handled: OnIdle and DisconnectTimer, reached from the
    // handlers or later, read it to learn what the far end is showing.
    lastLineReceived = code;
    if (side == LineSide::Outgoing) {
        if (FSMLineA(code) != 0)
            Log(klNotice, "FSMLineA(%d) PANIC!", code);
        return;
    }
    if (side == LineSide::Incoming) {
        FSMLineB(code);
        return;
    }
    const AB ab = BitsAB(code);
    switch (lineState) {
    case LineStates::Idle:
        if (ab == ab10)
            SetLine(lcIdle);
        else if (ab == ab11)
            OnBlock();
        else if (ab == ab00)
            IncomingSeizure(code);
        break;
    case LineStates::Blocked:
    case LineStates::Failed:
        if (ab == ab10)
            OnIdle();
        break;
    case LineStates::Releasing:
        // Completes a release that OnIdle had to leave open because the far end was not yet idle.
        if (ab == ab10) {
            lineState = LineStates::Idle;
            NotifyRelease(0, 0);
        } else if (ab == ab00) {
            IncomingSeizure(code);
        }
        break;
    default:
        Trace("OnLineReceived( %s ) - no action taken", GetLineStateStr(code).c_str());
        break;
    }
}

void KSoftR2Channel::IncomingSeizure(uint8_t code) {
    if (Direction() == KR2Channels::krdOutgoing)
        return;  // an outgoing-only circuit ignores seizures
    side = LineSide::Incoming;
    FSMLineB(code);
}

// Handles the line codes of an outgoing call. Bits without a branch are ignored on purpose of the
// state: ab10 in Seized is just the far end still idle before it acknowledges. A non-zero result
// means the state has no rules here, and the caller logs it.
int KSoftR2Channel::FSMLineA(uint8_t code) {
    Trace("FSMLineA( code=%s )", GetLineStateStr(code).c_str());
    const AB ab = BitsAB(code);
    switch (lineState) {
    case LineStates::Idle:
        if (ab == ab00 || ab == ab01)
            Abnormal(1, true);
        else if (ab == ab11)
            OnBlock();
        return 0;
    case LineStates::Seized:
        if (ab == ab00)
            OnForceClearBack();
        else if (ab == ab01)
            Abnormal(2, true);
        else if (ab == ab11)
            OnSeizureAck();
        return 0;
    case LineStates::Register:
        if (ab == ab00)
            OnForceClearBack();
        else if (ab == ab01)
            OnAnswered();
        else if (ab == ab10)
            OnIdle();
        return 0;
    case LineStates::Answered:
        if (ab == ab00)
            OnForceClearBack();
        else if (ab == ab10)
            Abnormal(4, false);
        else if (ab == ab11)
            OnClearBack();
        return 0;
    case LineStates::ClearBack:
        if (ab == ab00)
            OnForceClearBack();
        else if (ab == ab01)
            OnAnswered();
        else if (ab == ab10)
            Abnormal(4, false);
        return 0;
    case LineStates::ClearForward:
        // Either pattern ends the wait for the far end's confirmation. With other bits the state
        // stays until DisconnectTimer, if armed, decides.
        if (ab == ab00 || ab == ab10)
            OnIdle();
        return 0;
    case LineStates::Blocked:
        if (ab == ab00 || ab == ab01)
            Abnormal(1, true);
        else if (ab == ab10)
            OnIdle();
        return 0;
    case LineStates::Failed:
        if (ab == ab10)
            OnIdle();
        return 0;
    default:
        return 1;
    }
}

// Handles the line codes of an incoming call. The result is always 0, so callers need not check
// it.
int KSoftR2Channel::FSMLineB(uint8_t code) {
    Trace("FSMLineB( code=%s )", GetLineStateStr(code).c_str());
    const AB ab = BitsAB(code);
    switch (lineState) {
    case LineStates::Idle:
        if (ab == ab00)
            OnSeized();
        else if (ab == ab01)
            Fault(1);
        else if (ab == ab11)
            OnFail();
        break;
    case LineStates::Seized:
        // An incoming call goes from Idle directly to Register in OnSeized, so this state is not
        // expected here and the line is simply put back to idle.
        Log(klNotice, "Invalid state (SEIZED), releasing circuit...");
        SetLine(lcIdle);
        break;
    case LineStates::Register:
    case LineStates::ClearBack:
        if (ab == ab10)
            OnClearFwd();
        else if (ab != ab00)
            Fault(lineState == LineStates::Register ? 2 : 4);
        break;
    case LineStates::Answered:
        if (ab == ab01)
            Fault(3);
        else if (ab == ab10)
            OnClearFwd();
        else if (ab == ab11)
            OnFail();
        break;
    case LineStates::ClearForward:
        // The far end seized again before the previous call was confirmed, so the call is ended as
        // a failure.
        if (ab == ab00)
            Abnormal(7, true);
        else if (ab == ab10)
            OnIdle();
        else
            Fault(7);
        break;
    case LineStates::Blocked:
        if (ab == ab00) {
            Abnormal(5, true);
        } else if (ab == ab10) {
            // The far end released a blocked line: block it again shortly.
            SetLine(lcIdle);
            NotifyDisconnect("", 0, 0);
            // The state stays Blocked during the short wait, and SendBlockTimer then changes only
            // the line bits. The recovery slot is shared with FailRecoverTimer, so arming one
            // replaces the other.
            StartTimer(slRecovery, tmMfcFinalize, &KSoftR2Channel::SendBlockTimer);
        } else {
            Fault(6);
        }
        break;
    case LineStates::Failed:
        if (ab == ab10)
            OnIdle();
        break;
    case LineStates::Releasing:
        // Reached after ForceDisconnect, which keeps the side as Incoming. The Releasing state
        // left by OnIdle has side None and is handled in OnLineReceived.
        if (ab == ab10)
            OnIdle();
        else if (ab == ab11)
            InternalSendFail(1, true);
        break;
    }
    return 0;
}

// ---- Line signalling: handlers

void KSoftR2Channel::OnSeized() {
    Trace("OnSeized()");
    SetLine(lcSeizureAck);
    lineState = LineStates::Register;
    SetMfcMode(1);
    EnableAudio();
    side = LineSide::Incoming;
    // Cleared so that a refusal from an earlier call does not suppress the signal in RingBack.
    collectCallRefused = false;
    NotifySeizureStart(0, 0);
    StartTimer(slMfcReceive, tmMfcReceive, &KSoftR2Channel::MfcRecvTimer);
}

void KSoftR2Channel::OnSeizureAck() {
    Trace("OnSeizureAck()");
    StopTimer(slSeize, tmSeize, true);
    lineState = LineStates::Register;
    // The MFC mode and audio are set before FSMRegisterA starts, since the exchange depends on
    // both.
    SetMfcMode(2);
    EnableAudio();
    if (FSMRegisterA(kStartInput) != 0)
        Log(klNotice, "FSMRegisterA(INIT) PANIC!");
    NotifySeizeResult(true, 0);
}

void KSoftR2Channel::OnAnswered() {
    Trace("OnAnswered()");
    StopTimer(slConnect, tmConnect, true);
    StopTimer(slPresence, tmPresence);
    // OnClearBack may have armed this timer. Left running after the party picks up again, it would
    // drop the resumed call.
    StopTimer(slDisconnect, tmDisconnect);
    SetPulseDetectDuration(Profile().BillingPulseMaxTime, 0);
    SetMfcMode(0);
    NotifyConnect("", 0, 0);
    lineState = LineStates::Answered;
    Trace("Connected on channel.");
}

void KSoftR2Channel::OnClearBack() {
    Trace("OnClearBack()");
    lineState = LineStates::ClearBack;
    NotifyDisconnect("", 0, 0);
    // Gives the called party time to pick up again; on expiry DisconnectTimer releases the line.
    StartTimer(slDisconnect, tmDisconnect, &KSoftR2Channel::DisconnectTimer);
}

void KSoftR2Channel::OnForceClearBack() {
    Trace("OnForceClearBack()");
    // Notified before OnIdle, which may report the release at once, so the application sees the
    // disconnect first.
    NotifyDisconnect("", 0, 0);
    OnIdle();
}

void KSoftR2Channel::OnClearFwd() {
    Trace("OnClearFwd()");
    StopTimer(slMfcReceive, tmMfcReceive);
    NotifyDisconnect("", 0, 0);
    StopCadence();
    ResetRegFSM();
    StopTimer(slRecovery, tmFailRecover);
    // Without confirmation the release is answered at once. After a clear-back this side has
    // already hung up, so the line goes idle. Otherwise the channel waits for the Disconnect
    // command, and DisconnectTimer ends the wait if it does not come.
    if (!GetDisconnectConfirm()) {
        SendDisconnectConfirm();
    } else if (lineState == LineStates::ClearBack) {
        OnIdle();
    } else {
        lineState = LineStates::ClearForward;
        StartTimer(slDisconnect, tmDisconnect, &KSoftR2Channel::DisconnectTimer);
    }
}

void KSoftR2Channel::SendDisconnectConfirm() {
    Trace("SendDisconnectConfirm()");
    SetLine(lcReleaseGuard);
    StopTimer(slFinalize, tmMfcFinalize);
    ToRest(LineStates::Idle);
    Silence();
    registerFinished = false;
    registerState = 0;
    NotifyRelease(0, 0);
}

// The common way back to rest, used by normal ends, recoveries and unlocking. Timers and numbers
// are cleared whatever the far end shows, but the release is reported only when its bits are idle.
void KSoftR2Channel::OnIdle() {
    Trace("OnIdle()");
    SetLine(lcIdle);
    collectCallRefused = false;
    // Done before ResetRegFSM and ToRest, because the trace of the closing signal needs the old
    // side and register state.
    if (lastMfcSent != 0)
        SendMfc(0);
    StopCadence();
    Silence();
    ResetRegFSM();
    ToRest(LineStates::Releasing);
    registerFinished = false;
    StopAllTimers(false);
    SetPulseDetectDuration(0, 0);
    // After code 9 the far end is already idle, so the release completes here. After 13 the
    // channel stays in Releasing until OnLineReceived sees ab10.
    if (BitsAB(lastLineReceived) == ab10) {
        lineState = LineStates::Idle;
        NotifyRelease(0, 0);
    }
}

void KSoftR2Channel::OnBlock() {
    Trace("OnBlock()");
    // A code repeated on a blocked or failed line is not reported a second time.
    if (lineState == LineStates::Blocked || lineState == LineStates::Failed)
        return;
    lineState = LineStates::Blocked;
    Silence();
    NotifyChannelFail(3);
}

void KSoftR2Channel::OnFail() {
    Trace("OnFail()");
    if (lineState == LineStates::Failed)
        return;
    if (lineState == LineStates::Blocked) {
        lineState = LineStates::Failed;
        return;
    }
    SetLine(lcFailure);
    const bool incoming = side == LineSide::Incoming;
    // Unlike InternalSendFail this keeps the side, so the far end's return to ab10 is picked up by
    // the Failed case of FSMLineB.
    lineState = LineStates::Failed;
    NotifyChannelFail(incoming ? 1 : 2);
}

void KSoftR2Channel::Fault(int note) {
    Trace("Faulty situation - check Q.422, T4, note %d", note);
    InternalSendFail(4, true);
}

// Terminating puts the idle code on the line but marks the channel Failed until the far end is
// idle or recovery runs. Otherwise it is an ordinary release through OnIdle. The note appears only
// in the trace.
void KSoftR2Channel::Abnormal(int note, bool terminate) {
    Trace("Abnormal situation - check Q.422, T3, note %d%s", note,
          terminate ? ": call will be terminated." : ".");
    if (terminate)
        InternalSendFail(4, true);
    else
        OnIdle();
}

int32_t KSoftR2Channel::InternalSendFail(int32_t reason, bool idle) {
    // Keeps a failure from being handled and reported twice.
    if (lineState == LineStates::Failed)
        return ksInvalidState;
    SetLine(idle ? lcIdle : lcFailure);
    ResetRegFSM();
    ToRest(LineStates::Failed);
    Silence();
    // This also stops the recovery slot, so timer handlers that want FailRecoverTimer must arm it
    // after calling this method.
    StopAllTimers(true);
    NotifyChannelFail(reason);
    return ksSuccess;
}

int32_t KSoftR2Channel::ForceDisconnect() {
    if (side != LineSide::Incoming)
        return ksFail;
    if (lineState != LineStates::Register && lineState != LineStates::Answered &&
        lineState != LineStates::ClearForward)
        return ksInvalidState;
    SetLine(lcForcedRelease);
    // In ClearForward the far end has already cleared, so there is nothing to wait for. In
    // Register and Answered the channel waits in Releasing for its bits.
    if (lineState == LineStates::ClearForward)
        OnIdle();
    else
        lineState = LineStates::Releasing;
    return ksSuccess;
}

void KSoftR2Channel::InternalConnect() {
    // Connect already holds the lock when it calls this, which works because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Before the answer a ring-back cadence may still be playing; a call answered again from
    // ClearBack skips this.
    if (lineState == LineStates::Register)
        StopCadence();
    SetLine(lcAnswer);
    lineState = LineStates::Answered;
    NotifyConnect("", 0, 0);
    if (callStatus == kcsIncoming)
        if (KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior();
            doubleAnswer && doubleAnswer->IsEnabled())
            doubleAnswer->Start();
}

// ---- Line timers

void KSoftR2Channel::SeizureTimer() {
    Trace("SeizureTimer()");
    // The failed seizure is reported before the channel failure, so the application can tie the
    // failure to its call.
    NotifySeizeResult(false, 0);
    InternalSendFail(4, false);
    StartTimer(slRecovery, tmFailRecover, &KSoftR2Channel::FailRecoverTimer);
}

void KSoftR2Channel::ConnectTimer() {
    Trace("ConnectTimer()");
    SetLine(lcClearForward);
    // The side stays Outgoing, so the call ends in FSMLineA when the far end shows ab00 or ab10.
    lineState = LineStates::ClearForward;
    NotifyNoAnswer();
}

void KSoftR2Channel::DisconnectTimer() {
    Trace("DisconnectTimer()");
    // Compares all four bits, not just A and B. A far end still sending 13 (1101) after the
    // clear-forward is treated as blocked and reported; any other case is released.
    if (lastLineReceived == 13 && lineState == LineStates::ClearForward) {
        lineState = LineStates::Blocked;
        NotifyChannelFail(3);
        return;
    }
    OnIdle();
}

void KSoftR2Channel::FailRecoverTimer() {
    Trace("FailRecoverTimer()");
    // An Idle channel has recovered already, and running OnIdle again would report a second
    // release.
    if (lineState != LineStates::Idle)
        OnIdle();
}

void KSoftR2Channel::PresenceTimer() {
    Trace("PresenceTimer()");
    // The line state is left alone here; OnIdle, run by the recovery timer after 2000, does the
    // release.
    SetMfcMode(0);
    NotifyChannelFail(5);
    StartTimer(slRecovery, tmFailRecover, &KSoftR2Channel::FailRecoverTimer);
}

void KSoftR2Channel::AbsenceTimer() {
    Trace("AbsenceTimer()");
    SetMfcMode(0);
    NotifyChannelFail(5);
    StartTimer(slRecovery, tmFailRecover, &KSoftR2Channel::FailRecoverTimer);
}

void KSoftR2Channel::SendNumberTimer() {
    Trace("SendNumberTimer()");
    // Unlike PresenceTimer and AbsenceTimer this puts the failure code on the line during the
    // recovery wait.
    InternalSendFail(5, false);
    StartTimer(slRecovery, tmFailRecover, &KSoftR2Channel::FailRecoverTimer);
}

void KSoftR2Channel::SendBlockTimer() {
    Trace("SendBlockTimer()");
    SetLine(lcBlockAgain);
}
