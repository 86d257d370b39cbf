#pragma once
// The listening end of the simulator's Unix sockets (SOCK_SEQPACKET) with
// the pipe that wakes its accepting thread to stop.

#include <string>

namespace obxsim {

// Listens on the path (an old socket file there is replaced) and opens the
// wake pipe; false with errno, and nothing left open, when it cannot.
bool OpenListener(const std::string& socketPath, int& listener, int wake[2]);
// Closes both and removes the socket file.
void CloseListener(const std::string& socketPath, int& listener, int wake[2]);

}  // namespace obxsim
