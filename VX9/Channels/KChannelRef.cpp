#include "VX9/Channels/KChannelRef.h"

#include "VX9/Channels/KChannelInstance.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KDevice.h"

KChannelRef::KChannelRef(const KChannelRef& other) : instance(other.instance) {
    if (instance)
        instance->IncreaseRef();
}

KChannelRef& KChannelRef::operator=(const KChannelRef& other) {
    if (this != &other) {
        if (other.instance)
            other.instance->IncreaseRef();
        Release();
        instance = other.instance;
    }
    return *this;
}

KChannelRef& KChannelRef::operator=(KChannelRef&& other) noexcept {
    if (this != &other) {
        Release();
        instance = other.instance;
        other.instance = nullptr;
    }
    return *this;
}

KChannelRef::~KChannelRef() {
    Release();
}

void KChannelRef::Release() {
    if (instance)
        instance->DecreaseRef();
    instance = nullptr;
}

KMixerChannel* KChannelRef::Channel() const {
    return instance->GetChannel();
}

void KChannelRef::PutEvent(KEventBlock event) const {
    Channel()->PutEvent(std::move(event));
}

void KChannelRef::ThrowConversion() const {
    const KMixerChannel* channel = Channel();
    const KDevice* device = channel->GetDevice();
    throw KChannelRefException("Invalid channel conversion to sign %d (dev=%d ch=%d)",
                               static_cast<int>(channel->GetSignaling()),
                               device ? device->GetSerial() : -1,
                               static_cast<int>(channel->GetTimeSlot()));
}
