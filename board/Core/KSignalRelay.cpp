#include "board/Core/KSignalRelay.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "ROzozi/KThread.h"

namespace {

int pipeEnds[2] = {-1, -1};
std::atomic<KSignalRelay::Receiver> receiver{nullptr};

void WriteSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the signal; the stop signals need only one.
    (void)!write(pipeEnds[1], &number, 1);
    errno = saved;
}

void* RelayThread(void*) {
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(pipeEnds[0], &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return nullptr;
        KSignalRelay::Receiver deliver = receiver.load();
        if (deliver)
            deliver(number);
    }
}

bool OpenRelay() {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const int flags = fcntl(pipeEnds[1], F_GETFL);
    fcntl(pipeEnds[1], F_SETFL, flags | O_NONBLOCK);
    // Detached, default scheduling; it lives as long as the process.
    rozozi::KThread::StartThread(reinterpret_cast<void*>(&RelayThread), nullptr, 0, false, true, 0);
    return true;
}

}  // namespace

bool KSignalRelay::Route(std::initializer_list<int> signals, Receiver to) {
    static std::once_flag opened;
    static bool ready = false;
    std::call_once(opened, [] { ready = OpenRelay(); });
    if (!ready)
        return false;
    receiver = to;
    struct sigaction action = {};
    action.sa_handler = &WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (int signalNumber : signals)
        if (sigaction(signalNumber, &action, nullptr) != 0)
            all = false;
    return all;
}
