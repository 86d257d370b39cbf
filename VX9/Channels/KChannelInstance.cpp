#include "VX9/Channels/KChannelInstance.h"

#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/Channels/KMixerChannel.h"

KChannelInstance::~KChannelInstance() {
    delete channel;
}

void KChannelInstance::IncreaseRef() {
    uint32_t current = state.load(std::memory_order_relaxed);
    do {
        if (current & DisposedMark)
            throw KChannelRefException("Cannot allocate a disposed channel reference");
    } while (!state.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed));
}

void KChannelInstance::DecreaseRef() {
    // The last drop of a disposed instance wakes the thread that frees it;
    // this object may be gone right after the exchange.
    if (state.fetch_sub(1, std::memory_order_acq_rel) == (DisposedMark | 1u))
        KDisposedChannelInstancesThread::Instance().Wake();
}

void KChannelInstance::Dispose() {
    state.fetch_or(DisposedMark, std::memory_order_acq_rel);
}

bool KChannelInstance::IsReleasable() {
    return state.load(std::memory_order_acquire) == DisposedMark;
}

int32_t KChannelInstance::GetRefCount() {
    return static_cast<int32_t>(state.load(std::memory_order_acquire) & ~DisposedMark);
}

bool KChannelInstance::IsDisposed() {
    return (state.load(std::memory_order_acquire) & DisposedMark) != 0;
}
