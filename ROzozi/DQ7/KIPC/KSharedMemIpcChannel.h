#pragma once
// Serialisable objects between two processes of one host through a pair of
// named shared-memory segments, one per direction: the requester writes the
// request segment (base name + "REQS") and reads the response segment (base
// name + "RESP"); the provider does the reverse. The provider creates both
// segments and their semaphores, the invoker attaches to them afterwards;
// both ends must ask for the same sizes.

#include <memory>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"

namespace rozozi {

class KSharedMemory;

class KSharedMemIpcChannel : public KIpcChannel {
public:
    ~KSharedMemIpcChannel() override;

    bool Send(const KSerializable& object) override;
    bool Receive(KSerializable& object) override;

    KSharedMemory& GetRequestSegment() { return *request; }
    KSharedMemory& GetResponseSegment() { return *response; }

protected:
    // provider: create the segments and semaphores and write responses;
    // otherwise open them and write requests. name null is taken as empty.
    KSharedMemIpcChannel(const char* name, unsigned int requestSize, unsigned int responseSize,
                         bool provider);

private:
    std::unique_ptr<KSharedMemory> request;
    std::unique_ptr<KSharedMemory> response;
};

// The requester end: the provider must exist already; a missing segment
// raises rozozi::KException "Error opening shared mem %s".
class KSharedMemIpcInvoker : public KSharedMemIpcChannel {
public:
    KSharedMemIpcInvoker(const char* name, unsigned int requestSize, unsigned int responseSize)
        : KSharedMemIpcChannel(name, requestSize, responseSize, false) {}
};

// The provider end: creates everything afresh and removes the names again
// when destroyed.
class KSharedMemIpcProvider : public KSharedMemIpcChannel {
public:
    KSharedMemIpcProvider(const char* name, unsigned int requestSize, unsigned int responseSize)
        : KSharedMemIpcChannel(name, requestSize, responseSize, true) {}
};

}  // namespace rozozi
