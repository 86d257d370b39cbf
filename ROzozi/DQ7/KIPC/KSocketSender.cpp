#include "ROzozi/DQ7/KIPC/KSocketSender.h"

#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KThreadMutex.h"

namespace rozozi {

KSocketSender::KSocketSender(KTcpSocket* s) : socket(s) {}

bool KSocketSender::Send(const KSerializable& object) {
    KContextMutex hold(socket->GetWriteMutex());
    auto& body = const_cast<KSerializable&>(object);
    uint8_t length[KFrame::LengthSize];
    KFrame::PutLength(length, KFrame::BodySize(body));
    Serialize(length, sizeof length);
    body.Serialize(*this);
    return true;
}

void KSocketSender::Serialize(void* data, unsigned int length) { socket->Write(data, length); }

}  // namespace rozozi
