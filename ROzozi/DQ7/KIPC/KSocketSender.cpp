/*
 * Sends each object over TCP as one length-prefixed frame.
 */
#include "ROzozi/DQ7/KIPC/KSocketSender.h"

#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KThreadMutex.h"

namespace rozozi {

KSocketSender::KSocketSender(KTcpSocket* s) : socket(s) {}

bool KSocketSender::Send(const KSerializable& object) {
    // Taken before Build, not just before Write: the frame buffer is reused by every Send on this
    // object.
    KContextMutex hold(socket->GetWriteMutex());
    KFrame::Build(const_cast<KSerializable&>(object), frame);
    socket->Write(frame.Data(), frame.Size());
    return true;
}

}  // namespace rozozi
