#include "VX9/Channels/KChannelInstance.h"

#include "ROzozi/KContextMutex.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/Channels/KMixerChannel.h"

KChannelInstance::~KChannelInstance() {
    delete channel;
}

void KChannelInstance::IncreaseRef() {
    rozozi::KContextMutex guard(lock);
    if (disposed)
        throw KChannelRefException("Cannot allocate a disposed channel reference");
    ++refCount;
}

void KChannelInstance::DecreaseRef() {
    bool released = false;
    {
        rozozi::KContextMutex guard(lock);
        released = --refCount == 0 && disposed;
    }
    // Woken outside the lock: the thread takes this lock to look at us.
    if (released)
        KDisposedChannelInstancesThread::Instance().Wake();
}

void KChannelInstance::Dispose() {
    rozozi::KContextMutex guard(lock);
    disposed = true;
}

bool KChannelInstance::IsReleasable() {
    rozozi::KContextMutex guard(lock);
    return refCount == 0 && disposed;
}

int32_t KChannelInstance::GetRefCount() {
    rozozi::KContextMutex guard(lock);
    return refCount;
}

bool KChannelInstance::IsDisposed() {
    rozozi::KContextMutex guard(lock);
    return disposed;
}
