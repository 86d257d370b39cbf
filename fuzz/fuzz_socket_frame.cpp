// The receiving half of the TCP channel, fed by a peer that writes arbitrary
// bytes and closes: every frame is read whole or refused, never past the
// frame or the object.

#include <sys/socket.h>
#include <unistd.h>

#include <exception>

#include "FuzzInput.h"
#include "FuzzRecords.h"
#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"

namespace {

// Whole input in the socket buffer before the first read, so that one thread
// does it all.
constexpr size_t kMaxStream = 64 * 1024;

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += size_t(sent);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxStream) return 0;
    fuzz::FuzzInput input(data, size);
    const uint8_t kind = input.Byte();
    const std::vector<uint8_t> stream = input.Rest();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    int buffer = int(2 * kMaxStream);
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const bool written = WriteAll(ends[0], stream);
    close(ends[0]);
    if (!written) {
        close(ends[1]);
        return 0;
    }
    {
        rozozi::KClientSocket socket;
        socket.Assign(ends[1], "fuzz");
        rozozi::KSocketIpcChannel channel(&socket);
        try {
            // Each frame at least carries its count, so this ends.
            for (;;) {
                auto record = fuzz::MakeRecord(kind);
                if (!channel.Receive(*record)) break;
            }
        } catch (const std::exception&) {
            // refused, or the peer closed
        }
    }
    return 0;
}
