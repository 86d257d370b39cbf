#pragma once
// A counted reference to one channel: while it lives, the channel object it
// reaches stays alive, even when its group replaces it meanwhile. Only a
// channel group creates one; copying one adds a reference, and copying a
// reference to a replaced channel throws.

#include <cstdint>

#include "ROzozi/KBaseException.h"
#include "VX9/KEventBlock.h"

class KChannelGroup;
class KChannelInstance;
class KMixerChannel;

class KChannelRef;
using KChannelRefException = KTemplateException<KChannelRef>;

class KChannelRef {
public:
    KChannelRef(const KChannelRef& other);
    KChannelRef(KChannelRef&& other) noexcept : instance(other.instance) {
        other.instance = nullptr;
    }
    KChannelRef& operator=(const KChannelRef& other);
    KChannelRef& operator=(KChannelRef&& other) noexcept;
    ~KChannelRef();

    // The channel as a T; a channel of another class throws.
    template <typename T>
    T& Get() const {
        if (T* converted = dynamic_cast<T*>(Channel()))
            return *converted;
        ThrowConversion();
    }
    KMixerChannel* operator->() const { return Channel(); }
    KMixerChannel& operator*() const { return *Channel(); }
    KMixerChannel* Channel() const;

    // Hands the event to the channel, which takes it.
    void PutEvent(KEventBlock event) const;

    KChannelInstance* GetInstance() const { return instance; }

private:
    friend class KChannelGroup;
    // Takes over one reference that the group has counted already.
    explicit KChannelRef(KChannelInstance* counted) : instance(counted) {}
    [[noreturn]] void ThrowConversion() const;
    void Release();

    KChannelInstance* instance;
};

// KMixerChannel is the channel of every reference: no conversion needed.
template <>
inline KMixerChannel& KChannelRef::Get<KMixerChannel>() const {
    return *Channel();
}
