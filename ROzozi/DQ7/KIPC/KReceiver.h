#pragma once
// The receiving half of a channel: one serialisable object per call.

namespace rozozi {

class KSerializable;

class KReceiver {
public:
    KReceiver() = default;
    KReceiver(const KReceiver&) = delete;
    KReceiver& operator=(const KReceiver&) = delete;
    virtual ~KReceiver() = default;
    // true when a whole object was read; false when nothing was there (async)
    // or the receiver was stopped.
    virtual bool Receive(KSerializable& object) = 0;
    // From now on Receive only looks and never waits.
    virtual void SetAsync() { async = true; }
    // Releases a thread blocked in Receive.
    virtual void Terminate() = 0;

    bool IsAsync() const { return async; }

protected:
    bool async = false;
};

}  // namespace rozozi
