/*
 * Builds a two-way channel from two shared-memory segments, with a sender on one and a receiver on
 * the other. The provider flag decides both who creates the segments and which one each half gets,
 * so the two ends are crossed. Send and Receive just pass the object to the half concerned.
 */
#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"

#include <string>

#include "ROzozi/DQ7/Basics/KSharedMemory.h"
#include "ROzozi/DQ7/KIPC/KSharedMemHeader.h"
#include "ROzozi/DQ7/KIPC/KSharedMemReceiver.h"
#include "ROzozi/DQ7/KIPC/KSharedMemSender.h"
#include "ROzozi/KBaseException.h"

namespace rozozi {

namespace {

std::unique_ptr<KSharedMemory> Segment(const std::string& name, unsigned int size, bool create) {
    auto segment = std::make_unique<KSharedMemory>(name, size, create);
    // The head must lie inside the data area, not over the attach counter.
    if (segment->size < KSharedMemHeader::Size)
        throw KException("Shared mem [%s] of %u bytes cannot hold a channel", name.c_str(),
                         segment->size);
    return segment;
}

}  // namespace

KSharedMemIpcChannel::KSharedMemIpcChannel(const char* name, unsigned int requestSize,
                                           unsigned int responseSize, bool provider) {
    const std::string base = name ? name : "";
    // If the response segment fails, the request segment made here is released as the exception
    // leaves.
    request = Segment(base + "REQS", requestSize, provider);
    response = Segment(base + "RESP", responseSize, provider);
    KSharedMemory* written = provider ? response.get() : request.get();
    KSharedMemory* read = provider ? request.get() : response.get();
    // The halves get plain pointers; the segments stay owned by the channel and must outlive them.
    sender = std::make_unique<KSharedMemSender>(written, provider);
    receiver = std::make_unique<KSharedMemReceiver>(read, provider);
}

// The halves sit in the base class and would otherwise be destroyed after the segments they point
// to.
KSharedMemIpcChannel::~KSharedMemIpcChannel() {
    sender.reset();
    receiver.reset();
    request.reset();
    response.reset();
}

bool KSharedMemIpcChannel::Send(const KSerializable& object) {
    return sender->Send(object);
}

bool KSharedMemIpcChannel::Receive(KSerializable& object) {
    return receiver->Receive(object);
}

}  // namespace rozozi
