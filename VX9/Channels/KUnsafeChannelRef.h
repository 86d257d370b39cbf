#pragma once
// An uncounted pointer back to the channel that owns the object holding it
// (its behaviours, call progress, modem): it never outlives the channel,
// so it needs no count.

template <typename T>
class KUnsafeChannelRef {
public:
    explicit KUnsafeChannelRef(T* owner) : channel(owner) {}
    T* operator->() const { return channel; }
    T& operator*() const { return *channel; }
    T* Get() const { return channel; }

private:
    T* channel;
};
