#pragma once
// A channel between two processes: a sending and a receiving half behind one
// object. The concrete channel creates the halves; the channel owns them.

#include <memory>

#include "ROzozi/DQ7/KIPC/KReceiver.h"
#include "ROzozi/DQ7/KIPC/KSender.h"

namespace rozozi {

class KIpcChannel : public KSender, public KReceiver {
public:
    ~KIpcChannel() override = default;
    bool Send(const KSerializable& object) override = 0;
    // Stops the receiving half only.
    void Terminate() override {
        if (receiver)
            receiver->Terminate();
    }
    void SetAsync() override {
        if (receiver)
            receiver->SetAsync();
    }
    bool Receive(KSerializable& object) override = 0;

    KSender* GetSender() const { return sender.get(); }
    KReceiver* GetReceiver() const { return receiver.get(); }

protected:
    std::unique_ptr<KSender> sender;
    std::unique_ptr<KReceiver> receiver;
};

}  // namespace rozozi
