#include "VX9/CallerId/CallerIdDetector.h"

#include "ROzozi/TimerManager.h"
#include "VX9/CallerId/CallerIdDTMFDetector.h"
#include "VX9/CallerId/CallerIdFSKDetector.h"
#include "VX9/CallerId/ChannelCIdDetector.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KMixerChannel.h"

namespace {

std::atomic<uint64_t> nextIdentity{1};
std::atomic<uint64_t> nextTicket{1};

// What a detector's timer carries.
struct KCallerIdTimer {
    KChannelId channel;
    uint64_t copy;
    unsigned slot;
    uint64_t ticket;
};

}  // namespace

CallerIdDetector::CallerIdDetector() : identity(nextIdentity++) {}

CallerIdDetector::CallerIdDetector(const CallerIdDetector&) : identity(nextIdentity++) {}

CallerIdDetector::~CallerIdDetector() {
    StopTimers();
}

bool CallerIdDetector::operator==(const CallerIdDetector& other) const {
    const config::CallerIdDetectorProfile& mine = Settings();
    const config::CallerIdDetectorProfile& theirs = other.Settings();
    return other.instanceOf(ClassId()) && mine.BeforeRing == theirs.BeforeRing &&
           mine.NumOfSkippedRings == theirs.NumOfSkippedRings &&
           mine.MaxDelayToRing == theirs.MaxDelayToRing;
}

std::unique_ptr<CallerIdDetector> CallerIdDetector::Make(
    const config::CallerIdDetectorProfile& profile) {
    if (auto* dtmf = dynamic_cast<const config::CallerIdDTMFDetectorProfile*>(&profile))
        return std::make_unique<CallerIdDTMFDetector>(*dtmf);
    if (auto* fsk = dynamic_cast<const config::CallerIdFSKDetectorProfile*>(&profile))
        return std::make_unique<CallerIdFSKDetector>(*fsk);
    return nullptr;
}

void CallerIdDetector::StartTimer(unsigned slot, unsigned ms) {
    StopTimer(slot);
    KTimerSlot& timer = timers.at(slot);
    auto context = std::make_unique<KCallerIdTimer>(
        KCallerIdTimer{KChannelId(channel), identity, slot, nextTicket++});
    const uint64_t ticket = context->ticket;
    const unsigned id = TimerManager::instance()->startTimer(ms, context.get(), &Expired);
    if (id == TimerManager::INVALID_TIMER_ID)
        return;  // the service is shutting down
    context.release();
    timer = {id, ticket};
}

void CallerIdDetector::StopTimer(unsigned slot) {
    KTimerSlot& timer = timers.at(slot);
    if (timer.id != 0)
        delete static_cast<KCallerIdTimer*>(TimerManager::instance()->stopTimer(timer.id));
    timer = {};
}

void CallerIdDetector::StopTimers() {
    for (unsigned slot = 0; slot < TimerSlots; ++slot)
        StopTimer(slot);
}

void CallerIdDetector::TimerFired(unsigned slot, uint64_t ticket) {
    if (slot >= TimerSlots || timers[slot].id == 0 || timers[slot].ticket != ticket)
        return;
    timers[slot] = {};
    OnTimer(slot);
}

// On the timer service's thread; the context is ours from here on.
void CallerIdDetector::Expired(void* data) {
    const std::unique_ptr<KCallerIdTimer> context(static_cast<KCallerIdTimer*>(data));
    if (context->channel.IsEmpty())
        return;  // a copy bound to no channel has nobody to tell
    try {
        const KChannelRef ref = context->channel.Ref();
        ChannelCIdDetector* binding = ref.Channel()->GetCallerIdDetector();
        if (binding)
            binding->onTimer(context->copy, context->slot, context->ticket);
    } catch (const std::exception& error) {
        // The channel went away with the copy: nothing is left to expire.
        TimerManager::Log(klNotice, "Caller id timer of a gone channel: %s", error.what());
    }
}
