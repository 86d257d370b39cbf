#pragma once
// The sending half of a channel: one serialisable object per call.

namespace rozozi {

class KSerializable;

class KSender {
public:
    KSender() = default;
    KSender(const KSender&) = delete;
    KSender& operator=(const KSender&) = delete;
    virtual ~KSender() = default;
    // true when the whole object went out (or was queued, for a buffered half).
    virtual bool Send(const KSerializable& object) = 0;
    virtual void Terminate() {}
};

}  // namespace rozozi
