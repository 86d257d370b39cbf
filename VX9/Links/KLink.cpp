/*
 * Carries a link through configuration, line events, resets and counter requests. Configuration
 * settles the signalling first, then sends it to the board or module, registers the link with the
 * ISDN or SS7 stack and informs the link monitor. A reset stops the line and leaves the rest to a
 * timer callback, which configures again, starts the line and restarts the signalling. Line events
 * go to the API queue, the channels and the monitor, and the code works without a monitor too.
 */
#include "VX9/Links/KLink.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/Links/KLinkApiLog.h"
#include "VX9/Links/KLinkMonitor.h"
#include "VX9/Links/KLinkSignalings.h"
#include "VX9/Links/KLinkStacks.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Interface/KHDLCManager.h"

namespace {

constexpr int kPhysicalFailCause = 2;
// Timeslot 16 carries the D channel on E1. On T1 it is the last of 24 timeslots, which is 23 when
// counted from zero.
constexpr uint8_t kE1DChannel = 16;
constexpr uint8_t kT1DChannel = 23;

config::SystemConfig& System() {
    return *config::KConfig<config::SystemConfig>::instance();
}

// These two device types take analog FXS signalling whatever their profile says, and their links
// get 15 channels instead of 30.
bool IsFxsBoard(const KDevice& device) {
    return device.GetDeviceType() == 9 || device.GetDeviceType() == 10;
}

unsigned ChannelsOfBoardLink(const KDevice& device) {
    return IsFxsBoard(device) ? 15 : 30;
}

}  // namespace

// Without a factory from the caller, channelFactory points at this object's own deviceChannels
// member. That pointer stays valid because a link can be neither copied nor assigned.
KLink::KLink(KDevice& owner, uint32_t position, KMessageHandler& handler,
             KLinkChannelFactory* channels)
    : device(owner),
      index(position),
      transport(handler),
      deviceChannels(owner.GetChannelList()),
      channelFactory(channels ? channels : &deviceChannels),
      timerService(TimerManager::instance()) {}

KLink::~KLink() {
    // A reset that has not restarted the link yet must not find it gone.
    if (const unsigned id = resetTimer.exchange(0))
        timerService->stopTimer(id);
}

// ---- Identity ---------------------------------------------------------------

bool KLink::HasTwoReceiveSides() const {
    return device.GetDeviceType() == 3 || device.GetDeviceType() == 24;
}

// On a type 3 or 24 device, index 5 gives number 2 here and receive side 1 below. On other devices
// index 5 is number 5 and the side is -1.
uint32_t KLink::GetNumber() const {
    return HasTwoReceiveSides() ? index / 2 : index;
}

int KLink::GetReceiveSide() const {
    return HasTwoReceiveSides() ? static_cast<int>(index % 2) : -1;
}

int KLink::GetSerial() const {
    return device.GetSerial();
}

std::shared_ptr<const KChannelGroupProfile> KLink::GetConfig() const {
    return config::KConfig<config::DeviceConfigs>::instance()
        ->Get(static_cast<uint32_t>(GetSerial()))
        ->ChannelGroup(index);
}

rozozi::kstring KLink::GetLinkName() const {
    return config::KConfig<config::DeviceConfigs>::instance()
        ->Get(static_cast<uint32_t>(GetSerial()))
        ->GetLinkName(index);
}

bool KLink::IsT1() const {
    const rozozi::kstring type = config::KConfig<config::DeviceConfigs>::instance()
                                     ->Get(static_cast<uint32_t>(GetSerial()))
                                     ->GetTypeName(index);
    // The case of the name does not matter, and any name other than T1 makes the link count as E1.
    return strcasecmp(type.c_str(), "T1") == 0;
}

bool KLink::HasCRC4() const {
    return System().IsSwitchOn("CRC4", static_cast<unsigned>(GetSerial()), index, "", 0);
}

bool KLink::IsReceivingClock() const {
    // The recording devices take their clock from the line in every case, so the configuration
    // switch is not consulted for them.
    if (HasTwoReceiveSides())
        return true;
    return System().IsSwitchOn("EnableLinkAsReference", static_cast<unsigned>(GetSerial()), index,
                               "", 0);
}

bool KLink::UsePrefixOnIncomingCalls() const {
    return System().IsSwitchOn("UseCentralOfficePrefixOnIncomingCalls",
                               static_cast<unsigned>(GetSerial()), index, "", 0);
}

// ---- Configuration ----------------------------------------------------------

void KLink::Configure() {
    // Holding the shared pointer in a local keeps the profile alive for the whole call, since the
    // helpers below get it only by reference.
    const std::shared_ptr<const KChannelGroupProfile> profile = GetConfig();
    const KSignaling previous = signaling;
    signaling = IsFxsBoard(device) ? ksigAnalogFXS : profile->GetSignaling();
    ReadLineOptions();
    if (device.IsMixerDevice()) {
        ConfigureOnBoard(*profile, previous);
    } else if (device.IsOBX()) {
        // A module link takes its signalling anew from each configuration. If it is not ISDN this
        // time, the NAI entry that an earlier configuration may have left is removed.
        transport.SendLinkConfig(index, *profile);
        if (!IsIsdnSignaling(signaling))
            KLinkStacks::Get().RemoveNai(&device, static_cast<uint8_t>(index));
        channelsPending = false;
    }
    // Has to follow the branches above, because ConfigureOnBoard may put the earlier signalling
    // back and the stacks must be told the final one.
    RegisterWithStacks(*profile);
    // Either path sets the CRC tick: LinkConfigured does it after logging the options read above,
    // and without a monitor it is done here.
    if (KLinkMonitor* monitor = ProcessLinkMonitor())
        monitor->LinkConfigured(*this);
    else
        lastCrcTick = KHostSystem::GetTick();
}

// The digit count and the prefix go back to 4 and empty before their lookup, so values of an
// earlier configuration do not linger. A new configuration also replaces whatever
// SetReceivingClock or SetCentralOfficePrefix stored in between.
void KLink::ReadLineOptions() {
    const config::SystemConfig& system = System();
    const auto serial = static_cast<unsigned>(GetSerial());
    incomingDigitsCount = 4;
    system.GetValue("IncomingDigitsCount", incomingDigitsCount, serial, index, "", 0);
    centralOfficePrefix.clear();
    system.GetValue("CentralOfficePrefix", centralOfficePrefix, serial, index, "", 0);
    receivingClock = IsReceivingClock();
    crc4 = HasCRC4();
    usePrefixOnIncoming = UsePrefixOnIncomingCalls();
    system.GetValue("LinkTimers", timers, serial, index, "", 0);
}

void KLink::ConfigureOnBoard(const KChannelGroupProfile& profile, KSignaling previous) {
    // A board link keeps the signalling it was first given: its channels
    // were created for it.
    if (previous != ksigInactive)
        signaling = previous;
    // The signalling must be final by now, as the channels below are created with it.
    transport.SendLinkConfig(index, profile);
    // True only at the first configuration. A later one, after a reset for example, keeps the
    // existing group; adding channels again would put a second group for the same timeslots on the
    // device.
    if (channelsPending)
        channelGroup = channelFactory->AddChannels(signaling, ChannelsOfBoardLink(device));
    resetPending = false;
    channelsPending = false;
}

// Uses the signalling already settled in the member, not the one in the profile. Links that are
// neither ISDN nor SS7 have no stack to register with and pass through unchanged.
void KLink::RegisterWithStacks(const KChannelGroupProfile& profile) {
    if (IsIsdnSignaling(signaling)) {
        KIsdnLink record;
        record.device = static_cast<uint32_t>(GetSerial());
        record.link = static_cast<uint8_t>(index);
        const bool t1 = IsT1();
        record.dChannel = t1 ? kT1DChannel : kE1DChannel;
        record.signaling = signaling;
        record.t1 = t1 ? 1 : 0;
        record.profile = &profile;
        KLinkStacks::Get().ConfigureIsdnLink(record);
    } else if (IsSs7Signaling(signaling)) {
        KLinkStacks::Get().AddSs7Link(&device, index, signaling);
    }
}

// Only a reference to the group is kept, so the group has to outlive its use by this link.
void KLink::SetChannelGroup(KChannelGroup& group) {
    channelGroup = std::make_unique<KLinkChannelGroup>(group);
}

// ---- Line events --------------------------------------------------------------

void KLink::OnLinkActivated() {
    // The event carries the status from before this call changes it: 255 if no alarm was reported
    // since construction, otherwise the last value stored.
    RaisePhysicalEvent(EvPhysicalLinkUp);
    NotifyChannels(true);
    // Only the starting state is replaced. An alarm that was reported before the line came up
    // stays until the next alarm report.
    if (status == kesNotInitialized)
        status = kesNoAlarm;
    if (KLinkMonitor* monitor = ProcessLinkMonitor())
        monitor->PhysicalLinkUp(*this, nullptr);
}

void KLink::OnLinkDeactivated() {
    // The status is left as it is here; only alarm reports and SetStatus describe why the line is
    // down.
    RaisePhysicalEvent(EvPhysicalLinkDown);
    NotifyChannels(false);
    if (KLinkMonitor* monitor = ProcessLinkMonitor())
        monitor->PhysicalLinkDown(*this, nullptr);
}

void KLink::RaisePhysicalEvent(int code) {
    PutEvent(NewEventBlock(code, static_cast<int>(status), 0, 0, nullptr, 0, VX9_OBJ_LINK));
}

void KLink::NotifyChannels(bool up) {
    const auto number = static_cast<int>(GetNumber());
    // With HDLC signalling the HDLC manager alone is told about the line, and the channels of the
    // group are not called.
    if (IsHdlcSignaling(signaling)) {
        if (up)
            KHDLCManager::Instance().LinkActivateInd(&device, number);
        else
            KHDLCManager::Instance().LinkDeactivateInd(&device, number);
        return;
    }
    // A link has no group before a board's first configuration, or on a module until one is set.
    if (!channelGroup)
        return;
    for (unsigned c = 0; c < channelGroup->Count(); ++c) {
        if (up)
            channelGroup->PhysicalOk(c);
        else
            channelGroup->PhysicalFail(c, kPhysicalFailCause);
    }
}

void KLink::OnLinkAlarm(KE1Status alarm) {
    // Stored before the monitor is called, so GetStatus already gives the new alarm there. No API
    // event is raised on this path.
    status = alarm;
    if (KLinkMonitor* monitor = ProcessLinkMonitor())
        monitor->LinkAlarm(*this, alarm);
}

void KLink::OnErrorCountersReceived(const uint16_t* counters) {
    // The monitor must run before the copy below: it finds changes by comparing the new counters
    // with those the link still holds. After the copy the two would be equal and nothing would be
    // reported.
    if (KLinkMonitor* monitor = ProcessLinkMonitor())
        monitor->AnalyzeNewCounters(*this, counters);
    for (unsigned i = 0; i < ErrorCounterCount; ++i)
        errorCounters[i] = counters[i];
    // Released last, so that a thread waiting in AskForErrorCounters wakes up only when the new
    // values are in place.
    countersArrived.Release();
}

void KLink::PutEvent(KEventBlock event) {
    if (!event)
        return;
    event->ObjectType = VX9_OBJ_LINK;
    // Both receive sides queue their events under the same line number, so the internal index goes
    // into ObjectInfo to tell them apart: index 5 is queued for link 2 with ObjectInfo 5.
    if (HasTwoReceiveSides())
        event->ObjectInfo = static_cast<int32_t>(index);
    device.EnqueueEvent(static_cast<int>(GetNumber()), std::move(event));
}

// ---- Commands -----------------------------------------------------------------

int KLink::ResetLink() {
    // Only the stop happens in this call. StartLink does the rest from the timer, ResetDelayMs
    // (1500) later, and the caller does not wait for it.
    transport.StopLink(index);
    if (device.IsMixerDevice())
        resetPending = true;
    // A second reset before the restart postpones it; one restart is pending at most.
    if (const unsigned pending = resetTimer.exchange(0))
        timerService->stopTimer(pending);
    const unsigned id = timerService->startTimer(ResetDelayMs, this, &KLink::StartLink);
    if (id == TimerManager::INVALID_TIMER_ID)
        LinkApiLog().Notice("Unable to start ResetLink() timer! (link=%d)",
                            static_cast<int>(index));
    resetTimer.store(id);
    return ksSuccess;
}

void KLink::StartLink(void* data) {
    KLink& link = *static_cast<KLink*>(data);
    // Cleared first, because this timer has fired: a later reset or the destructor must not try to
    // stop it by its old id.
    link.resetTimer.store(0);
    // Configuration comes before the start so that the line starts with current settings, and the
    // signalling restart comes last because it depends on the signalling that Configure settles.
    link.Configure();
    link.transport.StartLink(link.index);
    link.RestartSignaling();
}

// ISDN and SS7 links are reported down and then requested up again, in that order. For the three
// signallings of the last branch the channels are reset one by one instead, and any other
// signalling needs nothing here.
void KLink::RestartSignaling() {
    KLinkStacks& stacks = KLinkStacks::Get();
    const auto position = static_cast<uint8_t>(index);
    if (IsIsdnSignaling(signaling)) {
        stacks.IsdnLinkDeactivateInd(&device, static_cast<int>(index));
        const int nai = stacks.GetNaiIndexFromHdlc(&device, position, true);
        stacks.IsdnLinkActivateRequest(static_cast<uint32_t>(nai));
    } else if (IsSs7Signaling(signaling)) {
        KHDLCManager::Instance().LinkDeactivateInd(&device, static_cast<int>(index));
        KHDLCManager::Instance().LinkActivateRequest(&device, position);
    } else if (signaling == ksigLineSide || signaling == ksigCASEL7 || signaling == ksigE1LC) {
        if (channelGroup)
            for (unsigned c = 0; c < channelGroup->Count(); ++c)
                channelGroup->ResetCas(c);
    }
}

int KLink::AskForErrorCounters(bool wait) {
    // Units left by answers that nobody waited for would end the wait at
    // once, with counters older than the request.
    if (wait)
        while (countersArrived.Wait(0)) {
        }
    // Sent after the leftover units are drained; draining afterwards could swallow the answer to
    // this very request.
    transport.RequestLinkErrors(&device, index);
    if (!wait)
        return ksSuccess;
    // OnErrorCountersReceived releases the semaphore, so waiting on the thread that delivers the
    // counters could only end in the timeout.
    if (!countersArrived.Wait(CountersTimeoutMs)) {
        LinkApiLog().Notice("Timeout requesting error counters! (dev=%d)", GetSerial());
        return ksTimeOut;
    }
    return ksSuccess;
}

int KLink::ClearErrorCounters() {
    transport.ClearLinkErrors(&device, index);
    // The stored counters are not zeroed here; the answer to this request replaces them when it
    // arrives.
    return AskForErrorCounters(false);
}

void KLink::GetApiStatus(VX9_LINK_STATUS* record) {
    device.UpdateStatus();
    record->E1 = static_cast<uint16_t>(status & 0xFFFF);
    // Blanks mark timeslots without a channel. An FXS board link with 15 channels fills entries 0
    // to 14 and leaves the others blank; a link without a group leaves them all blank.
    memset(record->Channels, ' ', sizeof record->Channels);
    if (!channelGroup)
        return;
    const unsigned count = channelGroup->Count();
    for (unsigned c = 0; c < count && c < StatusChannels; ++c) {
        VX9_CHANNEL_STATUS channel{};
        channelGroup->GetStatus(c, &channel);
        record->Channels[c] = static_cast<char>(channel.AddInfo & 0xFF);
    }
    // Channels from the 31st on have no place in the record, so they are left out and a warning is
    // logged.
    if (count > StatusChannels)
        LinkApiLog().LogDev(klWarning, GetSerial(),
                            "Link with more than 30 channels!!! (dev=%d link=%d)", GetSerial(),
                            static_cast<int>(GetNumber()));
}

int KLink::QueryInformation(const char* query, char* answer, unsigned size) {
    const rozozi::kstring text(query ? query : "");
    const size_t first = text.find('.');
    // For "0.1.OperatingMode" the dots are at 1 and 3, which gives device 0, link 1 and the item
    // after the second dot. With no dot or just one, second ends up as npos and the query is
    // refused, as is a null query, which is read as empty text.
    const size_t second = first == rozozi::kstring::npos ? first : text.find('.', first + 1);
    if (second == rozozi::kstring::npos)
        return ksInvalidParams;
    const auto deviceNumber =
        static_cast<unsigned>(strtoul(text.substr(0, first).c_str(), nullptr, 10));
    const auto linkNumber = static_cast<unsigned>(
        strtoul(text.substr(first + 1, second - first - 1).c_str(), nullptr, 10));
    const rozozi::kstring item = text.substr(second + 1);
    KApiDevice* target = Devices().GetDevice(deviceNumber);
    auto* owner = dynamic_cast<KDevice*>(target);
    if (!owner)
        throw KBaseException("Device does not have links (dev=%u)", target->GetSerial());
    KLink* link = owner->GetLink(linkNumber);
    if (item != "OperatingMode")
        return ksInvalidParams;
    strncpy(answer, link->IsT1() ? "T1" : "E1", size);
    return ksSuccess;
}
