/*
 * Carries one ISDN call at a time on a channel: application commands become requests to the ISDN
 * manager, and the stack's indications become channel events. callId links the two sides and is -1
 * while there is no call. A few flags remember how far the call has come (setup unanswered,
 * connected, disconnection seen) and decide which event a clearing raises; IndRelease resets them
 * for the next call. User information and subaddresses given before a call are stored and go out
 * with the next MakeCall. Audio is switched through one method that sends a message on a change of
 * state.
 */
#include "VX9/ISDN/KISDNChannel.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <cstring>
#include <strings.h>

#include "KIsdn/Q931Indications.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/Commands/KEventText.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KIsdnProfile.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KRowHandlers.h"

KLogger KISDNChannel::Logger(klsVX9, -1, "ISDN_CC", "isdn_vx9", 16, false);

namespace {

// Turns a missing manager into an exception, so callers can use the result unchecked. The
// destructor asks for the current manager itself instead, since it must not throw.
KISDNManager& Manager() {
    KISDNManager* manager = KISDNManager::Current();
    if (!manager)
        throw KNotImplementedException("Function %s not implemented", "KISDNManager");
    return *manager;
}

// A number key: decimal, 0x hexadecimal or leading-0 octal; def when
// absent, empty or not a number.
long NumberOr(const char* text, long def) {
    if (!text || !*text)
        return def;
    char* end = nullptr;
    // Base 0 lets the prefix choose the notation: "10" is 10, "0x10" is 16 and "010" is 8. The
    // whole text has to be consumed, so "12a" gives def and not 12.
    const long value = strtol(text, &end, 0);
    return end && *end == '\0' ? value : def;
}

// The value of a key of a parameter class; null when absent.
template <typename Params>
const char* ValueOf(const Params* params, const char* key) {
    // A missing parameter object and a missing key look the same to the caller. A key that is
    // present but empty may come back as an empty string, so callers that care test for that too.
    if (!params)
        return nullptr;
    for (int slot = 0; slot < Params::SlotCount; ++slot)
        if (strcmp(Params::KeyList[slot], key) == 0)
            return params->Value(slot);
    return nullptr;
}

// The one definition of a dialable character. IsValidNumber refuses a text that has any other,
// while CleanNumber drops it.
bool IsNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '*' || c == '#';
}

// A number the application gives: 1 to 20 characters of [0-9*#] (or empty
// when allowed).
bool IsValidNumber(const char* text, bool mayBeEmpty) {
    if (!text || !*text)
        return mayBeEmpty;
    size_t n = 0;
    // The length test runs inside the loop, so an overlong text is refused at its 21st character
    // without being read to its end.
    for (; text[n]; ++n)
        if (n >= KISDNChannel::MaxDigits || !IsNumberCharacter(text[n]))
            return false;
    return true;
}

// The ISDN settings of the profile of a NAI; the built-in values when the
// link has no profile.
KIsdnProfile ProfileOf(KISDNManager& manager, int nai) {
    // GetNai can hand in a negative number for a channel it finds no link for; the range test
    // keeps that from reaching Entry.
    if (nai >= 0 && nai < manager.NaiCount())
        if (const KChannelGroupProfile* profile = manager.Entry(nai).profile)
            return profile->GetSignalingConfig<KIsdnProfile>();
    return KIsdnProfile{};
}

}  // namespace

// The start status decides whether calls are possible: MakeCall accepts kcsFree alone, so a
// channel in kcsFail answers ksBusy.
KISDNChannel::KISDNChannel(KChannelGroup* group, KSignaling signaling, bool t1)
    : KE1Channel(group), signaling(signaling), t1(t1) {
    // Usable only once the stack reports the link's data link established.
    SetCallStatus(signaling == ksigISDNPassive ? kcsFree : kcsFail);
}

KISDNChannel::~KISDNChannel() {
    // Only a channel replaced while the library runs can still tell the
    // application: when the library stops (the ISDN manager is terminated
    // or gone first) the device's event queue goes before its channels.
    const KISDNManager* manager = KISDNManager::Current();
    if (!manager || manager->IsTerminated() || !device)
        return;
    NotifyChannelFail(DestroyedReason);
}

// Takes numbers as the network sends them and keeps what can be dialled. The limit counts kept
// characters, so "+55 (48) 123" gives "5548123"; null gives an empty string.
rozozi::kstring KISDNChannel::CleanNumber(const char* digits) {
    rozozi::kstring clean;
    for (const char* c = digits; c && *c && clean.size() < MaxDigits; ++c)
        if (IsNumberCharacter(*c))
            clean += *c;
    return clean;
}

const char* KISDNChannel::StatusWord(KCallStatus status) {
    return KCallStatusWord(status);
}

// The lookup is done on first use and its result kept. A negative result is not kept as final: the
// next call looks again.
int KISDNChannel::GetNai() {
    if (nai < 0)
        nai = Manager().GetNai(static_cast<uint32_t>(device->GetSerial()), number);
    return nai;
}

// The base fills the whole structure first; AddInfo is then replaced by the ISDN view of the call
// status, so the order matters.
void KISDNChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KE1Channel::GetStatus(status);
    status->AddInfo = KCallStatusAddInfo(callStatus);
}

// Maps a clearing cause to the index of its statistics counter. Causes 0 and 16 give -1, which
// means nothing is counted, and causes not listed share 15. For example, 19 goes to 8 and 41 to
// 14.
int KISDNChannel::StatIndexOfCause(int cause) {
    switch (cause) {
    case 0:
    case 16:
        return -1;
    case 17:
        return 7;
    case 18:
    case 19:
    case 20:
        return 8;
    case 21:
    case 24:
    case 29:
        return 9;
    case 22:
        return 10;
    case 1:
    case 5:
    case 28:
        return 11;
    case 27:
        return 12;
    case 34:
    case 42:
        return 13;
    case 3:
    case 38:
    case 41:
    case 132:
        return 14;
    default:
        return 15;
    }
}

void KISDNChannel::IncStatByCause(int cause) {
    // The test for a negative index has to come before the cast, which would turn -1 into a huge
    // unsigned index.
    if (const int index = StatIndexOfCause(cause); index >= 0)
        IncStatistic(static_cast<unsigned>(index));
}

// Cause 0, DefaultCause and a clearing after the answer all fall through to the base class's
// counting. The result depends on connected, which Connect and EvConnectedInd set and OnCallBegin
// and IndRelease clear.
void KISDNChannel::IncGeneralCallStat(const VX9_EVENT* event) {
    // A call cleared before its answer with a cause that tells why counts
    // as a failed outgoing attempt, not as a disconnection.
    if (event->Code == kceDisconnect && !connected && event->AddInfo != 0 &&
        event->AddInfo != DefaultCause) {
        IncStatistic(kstOutgoingFailed);
        return;
    }
    KE1Channel::IncGeneralCallStat(event);
}

// Gives the clearing cause for a configured text, ignoring case: "BUSY" gives 17 and "out of
// service" 27. An empty text quietly means busy; an unknown one also gives 17 but leaves a notice
// in the log.
int32_t KISDNChannel::TranslateBlockCollectCallResponse(const rozozi::kstring& response) {
    if (response.empty() || strcasecmp(response.c_str(), "Busy") == 0)
        return 17;
    if (strcasecmp(response.c_str(), "Invalid number") == 0)
        return 1;
    if (strcasecmp(response.c_str(), "Out of service") == 0)
        return 27;
    Log(klNotice, "Invalid collect call response %s", response.c_str());
    return 17;
}

// Clearing events tell the side of the span on a recording device alone; elsewhere the value is 0.
int32_t KISDNChannel::ClearingObjectInfo(uint8_t recordOrigin) const {
    return OnRecordingDevice() ? recordOrigin : 0;
}

void KISDNChannel::OnCallBegin(KCallStatus status) {
    Trace("CallId[%d] OnCallBegin( %s )", callId, StatusWord(status));
    // Cleared before the base class acts on the new call, so that nothing there sees the answered
    // state of an earlier one.
    connected = false;
    KE1Channel::OnCallBegin(status);
}

// The id and the origin are stored before the seizure is announced, so the channel already counts
// as taken when the event goes out. The id is held as a signed value to leave -1 for "no call".
void KISDNChannel::Reserve(uint32_t id, uint8_t origin) {
    callId = static_cast<int32_t>(id);
    originLink = origin;
    NotifySeizureStart(0, origin);
}

// ---- Commands -----------------------------------------------------------------

int32_t KISDNChannel::MakeCall(KMakeCallParams* params) {
    // Checks run from cheap to costly, and nothing is changed until the call exists. A refusal up
    // to that point leaves the stored user information and subaddresses in place for the next
    // attempt.
    if (callStatus != kcsFree)
        return ksBusy;
    const char* dest = ValueOf(params, "dest_addr");
    const char* orig = ValueOf(params, "orig_addr");
    if (!IsValidNumber(dest, false) || !IsValidNumber(orig, true))
        return ksInvalidParams;
    KISDNManager& manager = Manager();
    {
        // The test of callId, the creation and the storing of the new id share one hold of the
        // manager's mutex. Another thread that takes the same mutex therefore can't find the call
        // created while the channel still looks unused.
        std::lock_guard<std::recursive_mutex> hold(manager.Mutex());
        if (callId != -1)
            return ksBusy;
        const int32_t id = manager.CreateCall(KChannelRef(Self()));
        // callId is still -1 and the status still kcsFree here, so the application can simply try
        // again later.
        if (id == -1) {
            Log(klNotice, "Make Call, failed to create call, link is probably down");
            return ksFail;
        }
        callId = id;
        OnCallBegin(kcsOutgoing);
    }
    // Set before the request goes out, so that even a very quick answer finds it. The first
    // alerting or connect then reports success, and a disconnect or release that comes before them
    // reports failure.
    outgoingSetupPending = true;
    KISDNManager::KSetupArgs setup;
    setup.called = rozozi::kstring(dest).substr(0, MaxDigits);
    rozozi::kstring prefix;
    // Every link of a board carries one channel group of its own.
    if (group && group->GetGroupIndex() < static_cast<uint32_t>(device->GetLinkCount()))
        prefix = device->GetLink(group->GetGroupIndex())->GetCentralOfficePrefix();
    // The prefix of the line goes in front and the sum is cut to 20 characters: a 5-digit prefix
    // and an 18-digit number make 23, and the last 3 are dropped. A missing orig_addr sends the
    // prefix alone.
    setup.calling = (prefix + (orig ? orig : "")).substr(0, MaxDigits);
    // The ISDN profile of the link gives what the command leaves out.
    const KIsdnProfile defaults = ProfileOf(manager, GetNai());
    // A value in the command wins over the link's profile. A key that is absent, empty or not a
    // number falls back to the profile.
    auto number = [&](const char* key, long def) { return NumberOr(ValueOf(params, key), def); };
    setup.callingTypeAndPlan =
        KISDNManager::IntToTypeOfNumber(number("isdn_orig_type_of_number", defaults.DefaultOrigTypeOfNumber)) |
        KISDNManager::IntToNumberingPlan(number("isdn_orig_numbering_plan", defaults.DefaultOrigNumberingPlan));
    setup.calledTypeAndPlan =
        KISDNManager::IntToTypeOfNumber(number("isdn_dest_type_of_number", defaults.DefaultDestTypeOfNumber)) |
        KISDNManager::IntToNumberingPlan(number("isdn_dest_numbering_plan", defaults.DefaultDestNumberingPlan));
    // -1 stands for "not given", because 0 is a value the application may ask for.
    const long presentation = number("isdn_orig_presentation", -1);
    const long screening = number("isdn_orig_screening", -1);
    // Giving either value is enough to send both; the profile supplies the other one. With neither
    // given, the profile decides whether they are sent at all. The mask keeps two bits, so 5 is
    // sent as 1.
    if (presentation >= 0 || screening >= 0 || defaults.SendOrigPresentationAndScreening) {
        setup.presentation = static_cast<int>((presentation >= 0 ? presentation : defaults.DefaultOrigPresentation) & 3);
        setup.screening = static_cast<int>((screening >= 0 ? screening : defaults.DefaultOrigScreening) & 3);
    }
    setup.bearer = static_cast<int>(defaults.DefaultBearerCapability);
    setup.hlc = static_cast<int>(defaults.DefaultHLC);
    if (const char* display = ValueOf(params, "isdn_display"); display && *display)
        setup.display = display;
    // The setup gets the address of the member, not a copy, so the stored block must stay
    // untouched until SetupRequest has run. Clearing the flag makes the block serve one call.
    if (userInfoPending) {
        setup.userInfo = &pendingUserInfo;
        userInfoPending = false;
    }
    if (subaddressesPending) {
        setup.subaddresses = &pendingSubaddresses;
        subaddressesPending = false;
    }
    // Type and plan share one number, and the masks take it apart for the log: 0x21 shows as
    // T20-P1.
    Trace("-> SetupRequest-CallId[%d]-NumberA[%s(T%X-P%X)]-NumberB[%s(T%X-P%X)]", callId,
          setup.calling.c_str(), setup.callingTypeAndPlan & 0x70, setup.callingTypeAndPlan & 0x0F,
          setup.called.c_str(), setup.calledTypeAndPlan & 0x70, setup.calledTypeAndPlan & 0x0F);
    // Success means that the request was handed over. Whether the call goes through is told later
    // by the indications.
    manager.SetupRequest(static_cast<uint32_t>(callId), setup);
    return ksSuccess;
}

int32_t KISDNChannel::Connect(KConnectParams*) {
    if (callId == -1)
        return ksInvalidState;
    Trace("-> SetupResponse-CallId[%d]", callId);
    Manager().SetupResponse(static_cast<uint32_t>(callId));
    // Set on the application's answer without waiting for an indication, so a clearing that
    // follows is treated as the end of an answered call.
    connected = true;
    EnableAudio();
    return ksSuccess;
}

int32_t KISDNChannel::RingBack(KRingBackParams* params) {
    // Works in two ways: with isdn_cause it turns the waiting call down, without it the caller's
    // side is alerted and the audio path opened.
    if (callId == -1 || callStatus != kcsIncoming)
        return ksInvalidState;
    const char* cause = ValueOf(params, "isdn_cause");
    if (cause) {
        // Text that is not a number reads as -1 and is refused together with values above 127.
        const long value = NumberOr(cause, -1);
        if (value < 0 || value > 127)
            return ksInvalidParams;
        Manager().DisconnectRequest(static_cast<uint32_t>(callId), static_cast<int>(value));
        // This side has begun the clearing, so EvReleaseInd passes the cause on with the release
        // and raises no separate disconnection event.
        noDisconnectYet = false;
        return ksSuccess;
    }
    EnableAudio();
    Trace("-> AlertingRequest-CallId[%d]", callId);
    Manager().AlertingRequest(static_cast<uint32_t>(callId), true);
    // RingBack and PreConnect may come in either order. If RingBack is first, PreConnect later
    // turns the alerting off; if PreConnect was first, the alerting is not turned on here.
    alertingSent = true;
    if (!preConnected)
        SetAlerting(true);
    return ksSuccess;
}

void KISDNChannel::InternalSeize(const char*) {
    Log(klWarning, "CM_SEIZE refused: an ISDN call is placed with CM_MAKE_CALL");
    // The method returns nothing, so an exception is the way to tell the caller that the seizure
    // did not happen.
    throw KNotImplementedException("Function %s not implemented", "Seize");
}

int32_t KISDNChannel::Lock(int32_t command) {
    return RefuseLock(command);
}

int32_t KISDNChannel::Unlock(int32_t command) {
    return RefuseLock(command);
}

// Lock and Unlock share this refusal. The command's table entry supplies the name for the log, and
// a command without an entry is logged as CM_LOCK.
int32_t KISDNChannel::RefuseLock(int32_t command) {
    const KChannelCommands::Binding* binding = KChannelCommands::Find(command);
    Log(klWarning, "%s refused: an ISDN channel is not locked, the network chooses the channels",
        binding ? binding->name : "CM_LOCK");
    return ksNotAvailable;
}

int32_t KISDNChannel::Flash() {
    Log(klWarning, "CM_FLASH refused: an ISDN line has no hook flash");
    return ksNotAvailable;
}

int32_t KISDNChannel::PreConnect(KPreConnectParams*) {
    if (callId == -1 || callStatus != kcsIncoming)
        return ksInvalidState;
    // A passive channel listens to a line between two other parties and can't send them a request.
    if (signaling == ksigISDNPassive)
        return ksNotAvailable;
    preConnected = true;
    // When alerting was sent, RingBack has already opened the audio path, so it is enough to end
    // the alerting; otherwise the path is opened now.
    if (alertingSent)
        SetAlerting(false);
    else
        EnableAudio();
    Manager().ProgressIndicationRequest(static_cast<uint32_t>(callId), 8);
    return ksSuccess;
}

int32_t KISDNChannel::Disconnect(KDisconnectParams* params) {
    if (callId == -1)
        return ksInvalidState;
    const long cause = NumberOr(ValueOf(params, "isdn_cause"), DefaultCause);
    // The low byte has to be below 128: 127 passes, while 128 and -1 are refused. A missing or
    // unreadable isdn_cause has become DefaultCause by now.
    if ((cause & 0xFF) >= 128)
        return ksInvalidParams;
    // The application has given the call up, so indications that still arrive must not report it
    // as a successful or failed setup.
    outgoingSetupPending = false;
    // In confirm mode a disconnection by the far end waits for this command, and the release
    // completes it. In the other cases this side starts the clearing itself. EvDiscInd holds the
    // other half of the rule: without confirm mode it sends the release on its own.
    if (GetDisconnectConfirm() && !noDisconnectYet) {
        Trace("-> ReleaseRequest-CallId[%d]-Cause[%3d]", callId, static_cast<int>(cause));
        Manager().ReleaseRequest(static_cast<uint32_t>(callId), static_cast<int>(cause));
    } else {
        Trace("-> DisconnectRequest-CallId[%d]-Cause[%3d]", callId, static_cast<int>(cause));
        Manager().DisconnectRequest(static_cast<uint32_t>(callId), static_cast<int>(cause));
    }
    return ksSuccess;
}

// ---- Audio and release -----------------------------------------------------------

void KISDNChannel::StartUp() {
    // A module that is configured anew (a new session, a reset) carries no
    // path: the next opening is sent again.
    audioOn = false;
    KE1Channel::StartUp();
}

void KISDNChannel::EnableAudio() {
    Trace("CallId[%d] Audio enabled", callId);
    SwitchAudio(true);
}

void KISDNChannel::StopAudio() {
    Trace("CallId[%d] Audio stopped", callId);
    SwitchAudio(false);
}

void KISDNChannel::SwitchAudio(bool on) {
    // Ring-back, pre-connection, progress and answer each open the path
    // where the call may need it, and a release closes it from the stack's
    // indication as from the channel's own clearing: the module hears of a
    // change once.
    if (audioOn == on)
        return;
    audioOn = on;
    device->GetMessageHandler().SetAudioCCS(KChannelRef(Self()), static_cast<int16_t>(number), on);
    // A passive recorder hears both directions of the span: the channel of
    // the same index on the paired link follows.
    if (signaling != ksigISDNPassive || !OnRecordingDevice())
        return;
    // Only the first link of each pair leads, that is channels 0 to 29 and 60 to 89. Channel 5
    // takes 35 along and 65 takes 95, while a switch on 35 affects 35 alone.
    if (number >= 30 && (number < 60 || number >= 90))
        return;
    const uint32_t paired = number + 30;
    // A device with 30 channels has no second link, so channel 5 finds no partner at 35.
    if (paired >= static_cast<uint32_t>(device->GetChannelCount()))
        return;
    KChannelRef ref = device->GetChannelList().GetChannel(paired);
    // The partner may be of another channel class and is then left alone. The message goes out
    // directly, so the partner's own audioOn does not change.
    if (dynamic_cast<KISDNChannel*>(ref.Channel()))
        device->GetMessageHandler().SetAudioCCS(ref, static_cast<int16_t>(paired), on);
}

// Returns the channel to its idle state. The mixer, the call id, the audio and the flags are
// settled before NotifyRelease, so the event describes a channel that already has no call.
void KISDNChannel::IndRelease(int cause) {
    Trace("CallId[%d] IndRelease(%d)", callId, cause);
    if (mixerJoined) {
        // Track 0 hears this channel's own source again.
        KMixerCommand own{0, kmsGenerator, 0};
        VX9_COMMAND command{static_cast<int32_t>(number), CmMixer, &own};
        device->SendCommand(&command);
        mixerJoined = false;
    }
    // EvReleaseInd has usually given the id back already and set it to -1; the test keeps it from
    // being released a second time.
    if (callId != -1) {
        Manager().ReleaseCallId(static_cast<uint32_t>(callId), this);
        callId = -1;
    }
    StopAudio();
    // Forgetting the last failure lets the same reason be reported again after this release.
    // noDisconnectYet goes back to true, as a fresh call has seen no disconnection.
    lastFailReason = -1;
    alertingSent = setupFailed = preConnected = connected = outgoingSetupPending = false;
    transferPending = false;
    noDisconnectYet = true;
    NotifyRelease(cause, originLink);
}

// Swallows a repeat of the reason reported last, so a link that keeps failing in the same way
// raises one event. A different reason gets through.
void KISDNChannel::IndChannelFail(int reason) {
    if (reason == lastFailReason)
        return;
    lastFailReason = reason;
    Trace("IndChannelFail[%d]", reason);
    NotifyChannelFail(reason);
}

// ---- Indications ---------------------------------------------------------------

void KISDNChannel::HandleProgInd(const Q931ProgInd* chain) {
    // A message may carry several indicators, and each raises its own event in the order received;
    // a null chain raises none. The descriptions tested below also open the audio path, before the
    // event goes out.
    for (const Q931ProgInd* p = chain; p; p = p->next) {
        Trace("CallId[%d] Progress Indicator (%d)", callId, p->description);
        const int d = p->description;
        if (d == 1 || d == 2 || d == 3 || d == 4 || d == 8)
            EnableAudio();
        PutEvent(NewEventBlock(EvIsdnProgressIndicator, d, 0, originLink, nullptr, 0, VX9_OBJ_CHANNEL));
    }
}

// Records the channel named by the network in the log and switches nothing.
void KISDNChannel::TraceChannelId(const Q931ChannelId* id) {
    if (id && id->channel != Q931ChannelId::NoChannel)
        Trace("CallId[%d] SetTimeslot, channel: %02d", callId, id->channel);
}

void KISDNChannel::HandleChannelProgress(const Q931ChannelProgressInd& r) {
    TraceChannelId(r.channelId);
    HandleProgInd(r.progInd);
}

void KISDNChannel::EvSetupInd(Q931SetupInd& r) {
    TraceChannelId(r.channelId);
    // Stored first, because the progress and user information events below already belong to this
    // call.
    callId = r.callId;
    rozozi::kstring calling, called;
    int callingType = 0, callingPlan = 0, calledType = 0, calledPlan = 0;
    // -1 marks a value the network did not send; 0 is a real value and is passed on to the
    // application.
    int presentation = -1, screening = -1;
    if (r.callingNumber) {
        calling = CleanNumber(r.callingNumber->digits);
        callingType = KISDNManager::IntToTypeOfNumber(r.callingNumber->typeAndPlan);
        callingPlan = KISDNManager::IntToNumberingPlan(r.callingNumber->typeAndPlan);
        presentation = r.callingNumber->presentation;
        screening = r.callingNumber->screening;
    }
    if (r.calledNumber) {
        called = CleanNumber(r.calledNumber->digits);
        calledType = KISDNManager::IntToTypeOfNumber(r.calledNumber->typeAndPlan);
        calledPlan = KISDNManager::IntToNumberingPlan(r.calledNumber->typeAndPlan);
    }
    alertingSent = false;
    const bool reverseCharge = r.reverseCharging != nullptr;
    // Progress and user information reach the application ahead of the new call event, while the
    // subaddresses follow it.
    HandleProgInd(r.progInd);
    if (r.userUser)
        RaiseUserInformation(*r.userUser);
    Trace("<- SetupIndication-CallId[%d]-NumberA[%s(T%X-P%X)]-NumberB[%s(T%X-P%X)]", callId,
          calling.c_str(), callingType, callingPlan, called.c_str(), calledType, calledPlan);
    // On a passive channel the side the setup came from gives the direction: origins 1 and 3 count
    // as outgoing, others as incoming. Elsewhere a setup received is an incoming call.
    SetCallStatus(signaling == ksigISDNPassive && (r.originLink == 1 || r.originLink == 3)
                      ? kcsOutgoing
                      : kcsIncoming);
    rozozi::kstring extra;
    // Each piece ends with a space, so the optional ones below can be appended without looking at
    // what came before.
    extra.Format("isdn_orig_type_of_number=\"%d\" isdn_orig_numbering_plan=\"%d\" "
                 "isdn_dest_type_of_number=\"%d\" isdn_dest_numbering_plan=\"%d\" ",
                 callingType, callingPlan, calledType, calledPlan);
    if (r.redirectingNumber)
        extra += "isdn_redirecting_number=\"TRUE\" ";
    if (r.reverseCharging)
        extra += "isdn_reverse_charge=\"TRUE\" ";
    if (presentation >= 0) {
        rozozi::kstring more;
        more.Format("isdn_orig_presentation=\"%d\" ", presentation);
        extra += more;
    }
    if (screening >= 0) {
        rozozi::kstring more;
        more.Format("isdn_orig_screening=\"%d\" ", screening);
        extra += more;
    }
    if (r.callingSubaddress || r.calledSubaddress)
        extra += "isdn_has_subaddresses=\"TRUE\" ";
    // The field has a length of its own, so the text is taken by that length and capped at the
    // size of the array. A length of 0 adds no key.
    if (r.display && r.display->length) {
        // Quotes stay inside the value; control characters have no place in it.
        const rozozi::kstring shown(r.display->characters,
                                    std::min<size_t>(r.display->length, sizeof(r.display->characters)));
        extra += "isdn_display=\"" + KEventText::Escape(shown.c_str()) + "\" ";
    }
    if (OnRecordingDevice())
        Trace("NotifyNewCall: %s, %s; ObjectInfo: %d; CallStatus: 0x%02X", called.c_str(),
              calling.c_str(), r.originLink, static_cast<unsigned>(callStatus));
    NotifyNewCall(called, calling, extra, 0, r.originLink);
    if (r.callingSubaddress || r.calledSubaddress)
        RaiseSubaddresses(r.calledSubaddress, r.callingSubaddress);
    if (reverseCharge && blockCollectCalls) {
        // Refused at once; the network's RELEASE then reaches the
        // application as a disconnection (no-disconnect-yet stays set).
        Trace("-> DisconnectRequest-CallId[%d]-Cause[%3d]", callId, blockCollectResponse);
        Manager().DisconnectRequest(static_cast<uint32_t>(callId), blockCollectResponse);
    }
}

void KISDNChannel::RaiseSubaddresses(const Q931CallingPartySubaddress* called,
                                     const Q931CallingPartySubaddress* calling) {
    // The block starts zeroed, so a side that the network left out arrives with length 0.
    KISDNSubaddresses block{};
    auto copy = [](const Q931CallingPartySubaddress* from, KISDNSubaddress& to) {
        if (!from)
            return;
        to.Type = from->type;
        to.OddEven = from->oddEven;
        // A negative length becomes 0 and an overlong one MaxSubaddress, which keeps the copy
        // below within bounds.
        to.Length = std::clamp<int32_t>(from->length, 0, MaxSubaddress);
        memcpy(to.Data, from->information, static_cast<size_t>(to.Length));
    };
    copy(called, block.Called);
    copy(calling, block.Calling);
    PutEvent(NewEventBlock(EvIsdnSubaddresses, 0, 0, 0, &block, sizeof(block), VX9_OBJ_CHANNEL));
}

// The setup stays pending here: the network is working on the call, but neither success nor
// failure is known yet.
void KISDNChannel::EvCallProcInd(Q931ChannelProgressInd& r) {
    Trace("<- CallProceedingIndication-CallId[%d]", callId);
    HandleChannelProgress(r);
}

void KISDNChannel::EvMoreInfoInd(Q931ChannelProgressInd& r) {
    Trace("<- MoreInfoIndication-CallId[%d]", callId);
    // Overlap receiving is not offered: only a recorder may see the far
    // end ask for more digits.
    if (signaling != ksigISDNPassive)
        Log(klWarning, "More info indication received!!!!");
    HandleChannelProgress(r);
}

void KISDNChannel::EvAlertingInd(Q931ChannelProgressInd& r) {
    Trace("<- AlertingIndication-CallId[%d]", callId);
    HandleChannelProgress(r);
    // Alerting counts as a successful setup. Clearing the flag keeps the later connect from
    // reporting success again.
    if (outgoingSetupPending) {
        outgoingSetupPending = false;
        NotifyCallSuccess({}, 0);
    }
}

void KISDNChannel::EvConnectedInd(Q931ChannelProgressInd& r) {
    Trace("<- ConnectedIndication-CallId[%d]", callId);
    HandleChannelProgress(r);
    EnableAudio();
    // Some calls are answered without any alerting. Success is then reported here, so the
    // application still sees it before the connection.
    if (outgoingSetupPending) {
        outgoingSetupPending = false;
        NotifyCallSuccess({}, 0);
    }
    connected = true;
    int32_t info = signaling == ksigISDNPassive ? static_cast<int32_t>(number) : 0;
    int32_t objectInfo = 0;
    if (OnRecordingDevice()) {
        // The recorder tells which side of the span answered.
        objectInfo = originLink;
        // Gives the channel as counted on the answering side's link. Origins 0 and 1 map to the
        // first 30 channels, 2 and 3 to the next 30: channel 5 with origin 3 gives 30 + 5 = 35,
        // and channel 35 with origin 1 gives 5.
        info = (originLink / 2) * 30 + info % 30;
    }
    NotifyConnect({}, info, objectInfo);
}

void KISDNChannel::EvProgressInd(Q931ProgressInd& r) {
    Trace("<- ProgressIndication-CallId[%d]", callId);
    HandleProgInd(r.progInd);
}

void KISDNChannel::EvDiscInd(Q931DiscInd& r) {
    const int cause = r.cause ? r.cause->value : 0;
    // The cause is counted here. The release that follows finds noDisconnectYet cleared and does
    // not count it again.
    IncStatByCause(cause);
    Trace("<- DisconnectIndication-CallId[%d]-Cause[%3d]", callId, cause);
    HandleProgInd(r.progInd);
    if (outgoingSetupPending) {
        outgoingSetupPending = false;
        // Remembered until the release, so that a call already reported as failed is not reported
        // once more as unanswered.
        setupFailed = true;
        NotifyCallFail(cause, 0);
    } else {
        NotifyDisconnect({}, cause, ClearingObjectInfo(r.originLink));
    }
    noDisconnectYet = false;
    // A passive channel has nothing to answer with, and in confirm mode the release waits for the
    // application's Disconnect. Otherwise the clearing is completed at once.
    if (signaling != ksigISDNPassive && !GetDisconnectConfirm()) {
        Trace("-> ReleaseRequest-CallId[%d]-Cause[%3d]", callId, 0);
        Manager().ReleaseRequest(static_cast<uint32_t>(callId), 0);
    }
}

void KISDNChannel::EvReleaseInd(Q931ReleaseInd& r) {
    const int cause = r.cause ? r.cause->value : 0;
    Trace("<- ReleaseIndication-CallId[%d]-Cause[%3d]", callId, cause);
    int freeCause = 0;
    // Four outcomes, tried in order: a setup still pending has failed; an outgoing call whose
    // timer expired before the answer was not answered; a release without an earlier disconnection
    // counts as one; and after a disconnection the cause just travels with the release. In the
    // first three freeCause stays 0, since the outcome has its own event.
    if (outgoingSetupPending) {
        IncStatByCause(cause);
        outgoingSetupPending = false;
        setupFailed = true;
        NotifyCallFail(cause, 0);
    } else if (!connected && callStatus == kcsOutgoing && !setupFailed &&
               cause == kCauseTimerExpired) {
        NotifyNoAnswer();
    } else if (noDisconnectYet) {
        IncStatByCause(cause);
        NotifyDisconnect({}, cause, ClearingObjectInfo(r.originLink));
    } else {
        freeCause = cause;
    }
    StopAudio();
    KISDNManager& manager = Manager();
    const int link = GetNai();
    // The id is given back here because the link-down branch below does not go through IndRelease,
    // which would otherwise do it.
    if (callId != -1) {
        manager.ReleaseCallId(static_cast<uint32_t>(callId), this);
        callId = -1;
    }
    if (manager.IsLinkDown(link))
        IndChannelFail(LinkReleasedReason);
    else
        IndRelease(freeCause);
}

// ---- User information and transfers ----------------------------------------------

void KISDNChannel::RaiseUserInformation(const Q931UserUser& u) {
    // The length comes from the message, so it is limited to the array before anything is copied.
    const int32_t length = std::clamp<int32_t>(u.length, 0, static_cast<int32_t>(sizeof(u.information)));
    Trace("<- UserInformationIndication-CallId[%d]-UserInforLength[%d]-UserInfo[%p]", callId,
          length, static_cast<const void*>(u.information));
    KUserInformationEx block{};
    block.ProtocolDescriptor = u.protocolDiscriminator;
    block.UserInfoLength = length;
    memcpy(block.UserInfo, u.information, static_cast<size_t>(length));
    // The short event carries the two fields and 32 bytes.
    constexpr size_t ShortBlock = 2 * sizeof(int32_t) + ShortUserInfo;
    // Up to 32 bytes travel in the short event, whose block is 2 * 4 + 32 = 40 bytes, the start of
    // the same structure. At 33 bytes the extended event carries the whole block. Unused bytes are
    // zero.
    const bool isShort = length <= ShortUserInfo;
    PutEvent(NewEventBlock(isShort ? EvUserInformation : EvUserInformationEx, 0, 0, 0, &block,
                           isShort ? ShortBlock : sizeof(block), VX9_OBJ_CHANNEL));
}

void KISDNChannel::EvUserInformationInd(Q931UserInformationInd& r) {
    // A failure to deliver the user information is logged and goes no further, so it does not
    // disturb the call.
    try {
        if (r.userUser)
            RaiseUserInformation(*r.userUser);
    } catch (const KBaseException& e) {
        Log(klNotice, "%s", e.what());
    }
}

int KISDNChannel::UserInformation(int code, const KUserInformationEx& block) {
    // The limit itself is excluded: the short command takes 0 to 32 bytes, the extended one 0 to
    // 221.
    const int32_t limit = code == CmUserInformation ? 33 : 222;
    if (block.UserInfoLength < 0 || block.UserInfoLength >= limit)
        return ksInvalidParams;
    // Without a call the block waits for the next MakeCall and travels in its setup. Giving
    // another one before that replaces it.
    if (callId == -1) {
        pendingUserInfo = block;
        userInfoPending = true;
        return ksSuccess;
    }
    Trace("-> UserInformationRequest-CallId[%d]-UserInfoLength[%d]-UserInfo[%p]", callId,
          block.UserInfoLength, static_cast<const void*>(block.UserInfo));
    Manager().UserInformationRequest(static_cast<uint32_t>(callId), block);
    return ksSuccess;
}

int KISDNChannel::CmdUserInformation(const KChannelRef& channel, VX9_COMMAND* command) {
    if (!command->Params)
        return ksInvalidParams;
    KTChannelRef<KISDNChannel> isdn{KChannelRef(channel)};
    // Two command rows lead to this method; the code passed on decides which length limit applies.
    return isdn->UserInformation(command->Code,
                                 *static_cast<const KUserInformationEx*>(command->Params));
}

// An id alone is not enough, since the status must also show a call under way. A transfer demands
// this of both its calls.
bool KISDNChannel::CarriesCall() const {
    return callId != -1 && callStatus != kcsFree && callStatus != kcsFail;
}

int KISDNChannel::CallTransfer(const char* text) {
    try {
        // A null text is treated as empty. Parsing and the request to the manager can both throw,
        // and either way the application gets ksInvalidParams.
        return RequestCallTransfer(text ? text : "");
    } catch (const KBaseException& e) {
        Log(klWarning, "Erro CM_CT_TRANSFER %s", e.what());
        return ksInvalidParams;
    }
}

int KISDNChannel::RequestCallTransfer(const std::string& text) {
    if (!CarriesCall())
        return ksInvalidState;
    if (transferPending)
        return ksBusy;
    // The parser works on a writable buffer of its own, so the log messages below can still quote
    // the text as it was given.
    std::string copy = text;
    std::string parsed = text;
    KCallTransferParams params(parsed.data());
    // An absent or empty key keeps its default. Otherwise the first nine characters are read as a
    // number and anything but 0 is true; a word such as "yes" is no number and counts as 0.
    auto flag = [&](const char* key, bool def) {
        const char* value = ValueOf(&params, key);
        if (!value || !*value)
            return def;
        return NumberOr(std::string(value).substr(0, 9).c_str(), 0) != 0;
    };
    // Rerouteing is the default way, so the refusal below needs it to be switched off explicitly
    // with neither of the others switched on.
    const bool rerouteing = flag("rerouteing", true);
    const bool join = flag("join", false);
    const bool pathReplace = flag("path_replace", false);
    if (!rerouteing && !join && !pathReplace) {
        Log(klNotice,
            "CM_CT_TRANSFER-Values for \"rerouteing\", \"join\", and \"path_replace\" are both "
            "false \"%s\".",
            copy.c_str());
        return ksInvalidParams;
    }
    const char* secondary = ValueOf(&params, "secondary_call");
    if (!secondary || !*secondary) {
        Log(klNotice,
            "CM_CT_TRANSFER-Value for \"secondary_call\" not found in parameter string \"%s\".",
            copy.c_str());
        return ksInvalidParams;
    }
    const std::string target = std::string(secondary).substr(0, 19);
    // Two forms are accepted: "7" is channel 7 of this device, and "1,7" is channel 7 of device 1.
    // The second needs path_replace.
    const size_t comma = target.find(',');
    long index = NumberOr(target.c_str(), -1);
    long deviceNumber = -1;  // this channel's device
    if (comma != std::string::npos) {
        if (!pathReplace) {
            Log(klError,
                "It is not possible to use device in secondary call parameter without path "
                "replace \"%s\".",
                copy.c_str());
            return ksInvalidParams;
        }
        deviceNumber = NumberOr(target.substr(0, comma).c_str(), -1);
        index = NumberOr(target.substr(comma + 1).c_str(), -1);
    }
    KISDNChannel* other = nullptr;
    // Holds the second channel for the rest of the method; other points into it and is valid no
    // longer than this reference.
    std::optional<KChannelRef> held;
    if (index >= 0 && deviceNumber < 0) {
        held.emplace(device->GetChannelList().GetChannel(static_cast<uint32_t>(index)));
    } else if (index >= 0) {
        // A device number that names no device counts as an invalid channel.
        try {
            held.emplace(KChannelId(static_cast<uint32_t>(deviceNumber), static_cast<uint32_t>(index)).Ref());
        } catch (const KBaseException&) {
            held.reset();
        }
    }
    if (held)
        other = dynamic_cast<KISDNChannel*>(held->Channel());
    // Covers a channel that was not found, one of another class and one without a call.
    if (!other || !other->CarriesCall()) {
        Log(klNotice, "CM_CT_TRANSFER-Invalid channel in \"secondary_call\" parameter string \"%s\".",
            copy.c_str());
        return ksInvalidState;
    }
    Trace("-> CallTransferRequest-Callid[%d]-SecondaryCall[%d]-Rerouteing[%s]-Join[%s]-PathReplace[%s])",
          callId, other->callId, rerouteing ? "true" : "false", join ? "true" : "false",
          pathReplace ? "true" : "false");
    Manager().CallTransferRequest(static_cast<uint32_t>(callId), static_cast<uint32_t>(other->callId),
                                  rerouteing, join, pathReplace);
    // Set after the request, so that an exception from the manager leaves the channel free for
    // another attempt. The result or the release of the call clears it; until then a further
    // transfer gets ksBusy.
    transferPending = true;
    return ksSuccess;
}

int KISDNChannel::CmdCallTransfer(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KISDNChannel> isdn{KChannelRef(channel)};
    return isdn->CallTransfer(static_cast<const char*>(command->Params));
}

int KISDNChannel::CmdSendSubaddresses(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KISDNChannel> isdn{KChannelRef(channel)};
    // Subaddresses travel in the setup message, so they can't be added once a call exists.
    if (isdn->callId != -1)
        return ksInvalidState;
    if (!command->Params)
        return ksInvalidParams;
    return isdn->SendSubaddresses(*static_cast<const KISDNSubaddresses*>(command->Params));
}

int KISDNChannel::SendSubaddresses(const KISDNSubaddresses& block) {
    auto fits = [](int32_t length) { return length >= 0 && length <= static_cast<int32_t>(MaxSubaddress); };
    // One of the two sides may be empty, but not both. Lengths run from 0 to MaxSubaddress
    // inclusive.
    if (!fits(block.Called.Length) || !fits(block.Calling.Length) ||
        (block.Called.Length == 0 && block.Calling.Length == 0))
        return ksInvalidParams;
    pendingSubaddresses = block;
    subaddressesPending = true;
    return ksSuccess;
}

int KISDNChannel::CmdSingleStepTransfer(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KISDNChannel> isdn{KChannelRef(channel)};
    return isdn->SingleStepTransfer(static_cast<const char*>(command->Params));
}

int KISDNChannel::SingleStepTransfer(const char* text) {
    if (callId == -1)
        return ksInvalidState;
    std::string copy = text ? text : "";
    try {
        std::string parsed = copy;
        KSSTransferParams params(parsed.data());
        const char* target = ValueOf(&params, "transferred_to");
        // The key has to be there; await_connect may be left out and then counts as 0.
        if (!target) {
            Log(klNotice, "Value for \"transferred_to\" not found in parameter string \"%s\".",
                copy.c_str());
            return ksInvalidParams;
        }
        const bool awaitConnect = NumberOr(ValueOf(&params, "await_connect"), 0) != 0;
        const rozozi::kstring destination = rozozi::kstring(target).substr(0, MaxDigits);
        Trace("-> SingleStepTransferRequest-CallId[%d]-TransferredTo[%s]-AwaitConnect[%d]", callId,
              destination.c_str(), awaitConnect ? 1 : 0);
        Manager().SingleStepTransferRequest(static_cast<uint32_t>(callId), destination, awaitConnect);
    } catch (const KParserException& e) {
        Log(klWarning, "CM_SS_TRANSFER: %s", e.what());
        return ksInvalidParams;
    }
    return ksSuccess;
}

void KISDNChannel::EvSingleStepTransferRes(SingleStepTransferRes& r) {
    Trace("<- SingleStepTransferRes-CallId[%d]-ErrorCause[%d]", callId, r.result);
    PutEvent(NewEventBlock(EvSsTransferFail, r.result, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL));
}

void KISDNChannel::EvCallTransferRes(CallTransferRes& r) {
    // Cleared for every result, before it is looked at, so the next transfer can be requested.
    transferPending = false;
    switch (r.result) {
    case CallTransferRes::Failed:
        Trace("<- CallTransferRes(Error)-CallId[%d]-ErrorCause[%d]", callId, r.failure);
        PutEvent(NewEventBlock(EvCtTransferFail, r.failure, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL));
        break;
    case CallTransferRes::Accepted:
        Trace("<- CallTransferRes(Rerouteing)-CallId[%d]", callId);
        // The number in the success event tells the two ways apart: 1 for rerouteing, 0 for a
        // join.
        PutEvent(NewEventBlock(EvCtTransferSuccess, 1, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL));
        break;
    case CallTransferRes::Completed: {
        Trace("<- CallTransferRes(Received)-CallId[%d]", callId);
        rozozi::kstring text;
        text.Format("dest_addr=\"%s\"", CleanNumber(r.redirectionNumber.c_str()).c_str());
        // The extra character in the size is the terminating zero, so the receiver gets a complete
        // C string.
        PutEvent(NewEventBlock(EvCtTransferReceived, 0, 0, 0, text.c_str(), text.size() + 1,
                               VX9_OBJ_CHANNEL));
        break;
    }
    case CallTransferRes::Joined: {
        Trace("<- CallTransferRes(Join)-CallId[%d]-SecondaryCallId[%d]", callId, r.otherCallId);
        PutEvent(NewEventBlock(EvCtTransferSuccess, 0, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL));
        const KChannelId other = Manager().GetChannelFromCallId(static_cast<uint32_t>(r.otherCallId));
        // The other call may have ended in the meantime. The success has been reported by then,
        // and just the joining in the mixer is left out.
        if (other.IsEmpty())
            break;
        KChannelRef ref = other.Ref();
        if (auto* joined = dynamic_cast<KISDNChannel*>(ref.Channel()))
            JoinInMixer(*joined);
        break;
    }
    default:
        break;
    }
}

// Each channel's track 0 takes the other channel, so that the two parties
// hear each other through this side.
void KISDNChannel::JoinInMixer(KISDNChannel& other) {
    KMixerCommand toOther{0, kmsChannel, other.number};
    VX9_COMMAND first{static_cast<int32_t>(number), CmMixer, &toOther};
    device->SendCommand(&first);
    KMixerCommand toThis{0, kmsChannel, number};
    VX9_COMMAND second{static_cast<int32_t>(other.number), CmMixer, &toThis};
    other.device->SendCommand(&second);
    // Both channels are marked, because either may be released first. IndRelease then restores
    // track 0 of the channel being released and leaves the other's to its own release.
    mixerJoined = true;
    other.mixerJoined = true;
}

void KISDNChannel::InstallCommands(KDevice& device) {
    using rowhandlers::ChannelCommandRow;
    // Puts this class's handlers into the device's command table. The handlers are static and find
    // their channel through the reference they are given, so one table serves all channels of the
    // device.
    const std::pair<int, KDefHandler> rows[] = {
        {15, ChannelCommandRow<&KISDNChannel::CmdUserInformation>()},
        {43, ChannelCommandRow<&KISDNChannel::CmdUserInformation>()},
        {30, ChannelCommandRow<&KISDNChannel::CmdSendSubaddresses>()},
        {24, ChannelCommandRow<&KISDNChannel::CmdSingleStepTransfer>()},
        {31, ChannelCommandRow<&KISDNChannel::CmdCallTransfer>()},
    };
    // Device types without E1 links have none of these rows.
    for (const auto& [code, handler] : rows)
        if (device.GetCmdDef(code))
            device.InitCmdDef(code, handler);
}
