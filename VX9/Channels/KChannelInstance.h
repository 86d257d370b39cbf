#pragma once
// The owner of one channel object: counts the references that work on it
// and, once its group has replaced it, lets the disposal thread free it
// when the last reference goes.

#include <atomic>
#include <cstdint>

class KMixerChannel;

class KChannelInstance {
public:
    explicit KChannelInstance(KMixerChannel* owned) : channel(owned) {}
    ~KChannelInstance();
    KChannelInstance(const KChannelInstance&) = delete;
    KChannelInstance& operator=(const KChannelInstance&) = delete;

    // A disposed instance throws KTemplateException<KChannelRef>.
    void IncreaseRef();
    // The last drop of a disposed instance wakes the disposal thread.
    void DecreaseRef();
    void Dispose();
    // True when the disposal thread may free this instance now.
    bool IsReleasable();
    int32_t GetRefCount();
    bool IsDisposed();

    KMixerChannel* GetChannel() const { return channel; }

private:
    // The count and the disposed mark change together in one atomic word,
    // so that no reference is counted once the mark is set: a command on
    // one channel never waits for one on another.
    static constexpr uint32_t DisposedMark = 0x80000000u;
    std::atomic<uint32_t> state{0};
    KMixerChannel* channel;
};
