// The board application's control-protocol client as its own process, for
// runs against the host's module server: a module of the board number given
// with two E1 links connects to the host that the work directory's Network
// section names, announces itself, serves the host's commands and ends its
// connection on SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "ROzozi/TimerManager.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/SystemInfo.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <board number>\n", argv[0]);
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    SystemInfo& info = SystemInfo::Ref();
    info.Loaded = true;
    info.MacBoardNumber = uint32_t(std::strtoul(argv[1], nullptr, 10));
    info.LinkCount = 2;
    HardwareInit::NeverReboot = true;
    TimerManager::instance();
    TimerManager::start();

    KRiviz::KRivizClient::Instance();
    std::printf("client: announced\n");
    std::fflush(stdout);
    int signalNumber = 0;
    sigwait(&stop, &signalNumber);
    KRiviz::KRivizClient::Release();
    std::printf("client: stopped\n");
    std::fflush(stdout);
    return 0;
}
