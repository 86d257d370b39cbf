#pragma once
// The audio daemon's run: its command line, the stop signals and the life
// of the one audio controller.

#include <cstdint>
#include <string>

namespace voxd {

struct KVoxdArguments {
    uint32_t serial = 0;
    int channels = 0;
    bool bigPackets = false;
};

// 0 with the arguments read; -1 after the error line (none for a wrong
// count of arguments) was printed on standard output.
int ParseArguments(int argc, const char* const* argv, KVoxdArguments& arguments);

// The FIFO real-time policy for the process, at its highest priority.
void SetFifoScheduling(uint32_t serial);

// Runs the controller until a stop request (0) or a fatal audio-thread
// error (-2); a controller that cannot be built or started reboots the
// module 10 s after the message (-1 when the reboot returns).
int RunDaemon(const KVoxdArguments& arguments);

// The handler of SIGTERM, SIGQUIT and SIGINT: hands the request to the
// daemon's stop thread.
void OnSignal(int signal);
void InstallSignals();

}  // namespace voxd
