#pragma once
// The system calls shared by the datagram sockets: each repeated while a
// signal interrupts it, and nothing else.

#include <sys/socket.h>

#include <cstddef>

namespace rozozi {
class KSocketPoll;
}

namespace rozozi::udp {

// How long one slice of a blocking receive waits before it looks at the
// socket's mode again.
constexpr unsigned int WaitSliceMs = 100;

// A datagram descriptor of the family, or -1.
int OpenDatagram(int family);
// Closes the descriptor unless it is -1.
void CloseDescriptor(int descriptor);
// recvfrom; dontWait passes MSG_DONTWAIT, so that a socket that was switched
// to async while its user waited never blocks in the call.
ssize_t ReceiveDatagram(int descriptor, void* buffer, size_t size, bool dontWait, sockaddr* from,
                        socklen_t* fromLength);
// send when to is null, sendto otherwise.
ssize_t SendDatagram(int descriptor, const void* data, size_t size, const sockaddr* to,
                     socklen_t toLength);
// Polls the set that holds descriptor; true when a datagram is waiting.
// Raises KSocketException "Invalid handle" for -1 (only -1: a process that
// closed its standard input hands descriptor 0 to its first socket, which
// works like any other) and for a failed poll.
bool WaitReadable(KSocketPoll& poll, int descriptor, unsigned int timeoutMs);
// EAGAIN or EWOULDBLOCK in errno.
bool WouldBlock();

}  // namespace rozozi::udp
