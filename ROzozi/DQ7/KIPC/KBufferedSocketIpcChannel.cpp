/*
 * Joins a buffered sender and a plain receiver over one TCP socket, which the channel either opens
 * itself or borrows. Both constructors end in CreateHalves, and from then on each call is passed
 * to the half concerned. Send and Receive need those halves, so they must not be called after
 * Cleanup.
 */
#include "ROzozi/DQ7/KIPC/KBufferedSocketIpcChannel.h"

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketSender.h"
#include "ROzozi/DQ7/KIPC/KSocketReceiver.h"

namespace rozozi {

namespace {

std::unique_ptr<KTcpSocket> Connected(const char* address, unsigned int port) {
    auto client = std::make_unique<KClientSocket>();
    client->Open(address, static_cast<uint16_t>(port));
    return client;
}

}  // namespace

KBufferedSocketIpcChannel::KBufferedSocketIpcChannel(const char* address, unsigned int port,
                                                     const KBufferedSocketOptions& options)
    : ownedSocket(Connected(address, port)), socket(ownedSocket.get()) {
    CreateHalves(options);
}

KBufferedSocketIpcChannel::KBufferedSocketIpcChannel(KTcpSocket* s,
                                                     const KBufferedSocketOptions& options)
    : socket(s) {
    CreateHalves(options);
}

// Creating the sender starts its flush thread, so the socket must already be set.
void KBufferedSocketIpcChannel::CreateHalves(const KBufferedSocketOptions& options) {
    sender = std::make_unique<KBufferedSocketSender>(socket, options);
    receiver = std::make_unique<KSocketReceiver>(socket, options.frameDeadlineMs);
}

// The halves belong to the base class, which is destroyed after this class's members; without
// Cleanup the owned socket would go before the flush thread that writes to it.
KBufferedSocketIpcChannel::~KBufferedSocketIpcChannel() {
    Cleanup();
}

// The sender goes first, as its last flush still needs the socket. A second call finds only null
// pointers and does nothing.
void KBufferedSocketIpcChannel::Cleanup() {
    sender.reset();
    receiver.reset();
    ownedSocket.reset();
    socket = nullptr;
}

bool KBufferedSocketIpcChannel::Send(const KSerializable& object) {
    return sender->Send(object);
}

bool KBufferedSocketIpcChannel::Receive(KSerializable& object) {
    return receiver->Receive(object);
}

void KBufferedSocketIpcChannel::Terminate() {
    if (sender)
        sender->Terminate();
    if (receiver)
        receiver->Terminate();
}

}  // namespace rozozi
