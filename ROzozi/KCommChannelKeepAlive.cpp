#include "ROzozi/KCommChannelKeepAlive.h"

#include <mutex>

#include "ROzozi/KCommChannel.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KThreadScheduling.h"
#include "ROzozi/TimerManager.h"

namespace comm {

struct KCommChannelKeepAlive::State {
    std::recursive_mutex mutex;
    KCommChannel* channel;
    unsigned int idleLimitMs;
    unsigned int checkPeriodMs;
    unsigned int timerId = TimerManager::INVALID_TIMER_ID;
    // Every Stop starts a new generation: a callback of an older one that
    // the timer thread had already taken does nothing.
    uint64_t generation = 0;
    bool running = false;

    void Arm(const std::shared_ptr<State>& self);
    void Step(uint64_t armedIn, const std::shared_ptr<State>& self);
    void Probe(uint64_t armedIn, const std::shared_ptr<State>& self);
};

namespace {

struct Armed {
    std::weak_ptr<KCommChannelKeepAlive::State> state;
    uint64_t generation;
};

void TimerStep(void* data) {
    std::unique_ptr<Armed> armed(static_cast<Armed*>(data));
    if (auto state = armed->state.lock())
        state->Step(armed->generation, state);
}

struct ProbeStart {
    std::shared_ptr<KCommChannelKeepAlive::State> state;
    uint64_t armedIn;
};

void* ProbeThread(void* data) {
    std::unique_ptr<ProbeStart> start(static_cast<ProbeStart*>(data));
    start->state->Probe(start->armedIn, start->state);
    return nullptr;
}

}  // namespace

void KCommChannelKeepAlive::State::Arm(const std::shared_ptr<State>& self) {
    auto* armed = new Armed{self, generation};
    timerId = TimerManager::instance()->startTimer(checkPeriodMs, armed, &TimerStep);
    if (timerId == TimerManager::INVALID_TIMER_ID)
        delete armed;
}

void KCommChannelKeepAlive::State::Step(uint64_t armedIn, const std::shared_ptr<State>& self) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    if (!running || armedIn != generation)
        return;
    timerId = TimerManager::INVALID_TIMER_ID;
    const bool idle =
        channel->IsConnected() && KHostSystem::diffTime(channel->GetLastActivity()) > idleLimitMs;
    if (!idle) {
        Arm(self);
        return;
    }
    // The probe waits for its answer: not on the timer thread. Its thread
    // starts detached rather than being detached once started: the address
    // sanitizer sees no later detach and keeps such a thread, once ended, on
    // its list under its thread id; when the kernel gives that id to a new
    // thread, the leak check takes the new thread for the ended one, scans
    // none of its memory and reports what only that thread holds as leaked.
    auto* start = new ProbeStart{self, armedIn};
    if (!rozozi::scheduling::StartDetached(&ProbeThread, start, 0, 0).started) {
        delete start;
        // No thread to be had now: the next check tries again.
        Arm(self);
    }
}

void KCommChannelKeepAlive::State::Probe(uint64_t armedIn, const std::shared_ptr<State>& self) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    if (!running || armedIn != generation)
        return;
    if (channel->KeepAlive(idleLimitMs))
        Arm(self);
}

KCommChannelKeepAlive::KCommChannelKeepAlive(KCommChannel& channel, bool startNow,
                                             unsigned int idleLimitMs, unsigned int checkPeriodMs)
    : state(std::make_shared<State>()) {
    state->channel = &channel;
    state->idleLimitMs = idleLimitMs;
    state->checkPeriodMs = checkPeriodMs;
    if (startNow)
        Start();
}

KCommChannelKeepAlive::~KCommChannelKeepAlive() {
    Stop();
}

void KCommChannelKeepAlive::Start() {
    std::lock_guard<std::recursive_mutex> hold(state->mutex);
    if (state->running)
        return;
    state->channel->AllowKeepAlive();
    state->running = true;
    state->Arm(state);
}

void KCommChannelKeepAlive::Stop() {
    // A running probe holds the state while it awaits its answer, which the
    // caller (the receive loop) would deliver: it is ended first.
    state->channel->StopKeepAlive();
    std::lock_guard<std::recursive_mutex> hold(state->mutex);
    state->running = false;
    ++state->generation;
    if (state->timerId != TimerManager::INVALID_TIMER_ID) {
        delete static_cast<Armed*>(TimerManager::instance()->stopTimer(state->timerId));
        state->timerId = TimerManager::INVALID_TIMER_ID;
    }
}

}  // namespace comm
