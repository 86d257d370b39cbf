/*
 * Joins a receiver and a sender on one TCP socket, which the channel either owns or borrows. Each
 * constructor settles the socket first and then calls CreateHalves; Send and Receive just forward
 * to the halves.
 */
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/KIPC/KSocketReceiver.h"
#include "ROzozi/DQ7/KIPC/KSocketSender.h"

namespace rozozi {

namespace {

std::unique_ptr<KTcpSocket> Connected(const char* address, unsigned short port) {
    auto client = std::make_unique<KClientSocket>();
    client->Open(address, port);
    return client;
}

}  // namespace

KSocketIpcChannel::KSocketIpcChannel(const char* address, unsigned short port)
    : ownedSocket(Connected(address, port)), socket(ownedSocket.get()) {
    CreateHalves();
}

// ownedSocket stays empty here, so destroying the channel leaves the caller's socket alone.
KSocketIpcChannel::KSocketIpcChannel(KTcpSocket* s) : socket(s) {
    CreateHalves();
}

// The raw pointer is taken from ownedSocket, since s is empty after the move.
KSocketIpcChannel::KSocketIpcChannel(std::unique_ptr<KTcpSocket> s)
    : ownedSocket(std::move(s)), socket(ownedSocket.get()) {
    CreateHalves();
}

void KSocketIpcChannel::CreateHalves() {
    receiver = std::make_unique<KSocketReceiver>(socket);
    sender = std::make_unique<KSocketSender>(socket);
}

KSocketIpcChannel::~KSocketIpcChannel() {
    // The halves go before the socket they use.
    receiver.reset();
    // The halves are inherited members, which would otherwise outlive ownedSocket.
    sender.reset();
}

bool KSocketIpcChannel::Send(const KSerializable& object) {
    return sender->Send(object);
}

bool KSocketIpcChannel::Receive(KSerializable& object) {
    return receiver->Receive(object);
}

}  // namespace rozozi
