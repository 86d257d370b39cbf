#include "board/Core/AudioDaemonLauncher.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ROzozi/KLogBuilder.h"
#include "board/Arch/DaVinci/KernelModules.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/SystemInfo.h"

namespace {

// The child's part of the fork: only calls that are safe between fork and
// exec in a threaded process, with everything prepared before the fork.
[[noreturn]] void ExecuteDaemon(const char* program, const char* board, const char* channels,
                                const char* failure, size_t failureLength) {
    const int result = execl(program, kAudioDaemonFile, board, channels, static_cast<char*>(nullptr));
    (void)result;
    (void)!write(STDERR_FILENO, failure, failureLength);
    // At once, without the parent's clean-up (atexit, buffered files).
    _exit(255);
}

void LogDaemonPid(int pid) {
    KLogBuilder line(*Monitor::Note.logger, Monitor::Note.level);
    line.Log("PID: %d StartAudioDaemon", pid);
}

}  // namespace

void StartAudioDaemon() {
    board::LoadKernelModule(nullptr, "kpol", kPolMajor, 1);
    const std::string file = board::KModuleSystem::Current().Path(kAudioDaemonFile);
    if (chmod(file.c_str(), 0755) != 0) {
        DeviceLog(HardwareInit::error, "Can't chmod audio daemon");
        return;
    }
    const std::string program = "./" + std::string(kAudioDaemonFile);
    const std::string board = std::to_string(GetBoardNumber());
    const std::string channels = std::to_string(PravikEnv::GetAudioChannelCount());
    // execl gives -1 whenever it returns.
    char failure[64];
    const int failureLength =
        snprintf(failure, sizeof failure, "Error starting Audio daemon, execlp returned '%d'\n", -1);
    const pid_t pid = fork();
    if (pid == 0)
        ExecuteDaemon(program.c_str(), board.c_str(), channels.c_str(), failure,
                      size_t(failureLength));
    PravikEnv::AudiodPid = pid < 0 ? -1 : int32_t(pid);
    if (pid < 0)
        DeviceLog(HardwareInit::error, "Can't fork to audio daemon");
    LogDaemonPid(PravikEnv::AudiodPid);
}

void StopAudioDaemon() {
    const int32_t pid = PravikEnv::AudiodPid;
    if (pid > 0) {
        kill(pid, SIGQUIT);
        int status = 0;
        pid_t ended;
        do {
            ended = waitpid(pid, &status, 0);
        } while (ended < 0 && errno == EINTR);
        if (ended == pid && WIFEXITED(status))
            DeviceLogFormat(HardwareInit::trace, "Audio daemon exited with code '%i'",
                            WEXITSTATUS(status));
        // Reaped: the supervisor must not look at a pid that may be reused.
        PravikEnv::AudiodPid = 0;
    }
    board::RunModuleCommand("rm /dev/kpol 2>&-");
}
