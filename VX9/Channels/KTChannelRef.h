#pragma once
// A counted reference to a channel of class T, converted once on first use.

#include <typeinfo>

#include "ROzozi/KTypeName.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KMixerChannel.h"

template <typename T>
class KTChannelRef {
public:
    explicit KTChannelRef(const KChannelRef& channel) : ref(channel) {}

    // A channel that is not a T throws "Invalid channel conversion to %s.".
    T* operator->() {
        if (!typed) {
            typed = dynamic_cast<T*>(ref.Channel());
            if (!typed)
                throw KChannelRefException("Invalid channel conversion to %s.",
                                           rozozi::TypeName(typeid(T)).c_str());
        }
        return typed;
    }
    const KChannelRef& Ref() const { return ref; }

private:
    KChannelRef ref;
    T* typed = nullptr;
};
