#pragma once
// The listening end of the simulator's Unix sockets (SOCK_SEQPACKET) with
// the pipe that wakes its accepting thread to stop.

#include <string>

namespace obxsim {

// Listens on the path (an old socket file there is replaced) and opens the
// wake pipe; false with errno, and nothing left open, when it cannot.
bool OpenListener(const std::string& socketPath, int& listener, int wake[2]);
// The next connection, waited for without end; -1 once the wake pipe is
// written (or waiting fails). Failed accepts are passed over.
int AcceptNext(int listener, const int wake[2]);
// Makes AcceptNext return -1: the accepting thread is to stop.
void WakeListener(const int wake[2]);
// Closes both and removes the socket file.
void CloseListener(const std::string& socketPath, int& listener, int wake[2]);

}  // namespace obxsim
