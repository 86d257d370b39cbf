#pragma once
// Hands the readable pieces of the send ring to the socket.

#include "ROzozi/DQ7/Basics/BufferPointer.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"

namespace rozozi {

class KBufferedSocketTransmitter {
public:
    explicit KBufferedSocketTransmitter(KTcpSocket* s) : socket(s) {}

    // Writes every piece in order; returns the bytes written. A socket error
    // leaves as the socket's exception.
    unsigned int get(const ExtReaderData<unsigned char>* pieces, unsigned int count) {
        unsigned int total = 0;
        for (unsigned int i = 0; i < count; ++i) {
            socket->Write(const_cast<unsigned char*>(pieces[i].data), pieces[i].size);
            total += pieces[i].size;
        }
        return total;
    }

private:
    KTcpSocket* socket;
};

}  // namespace rozozi
