// Stands in for the audio daemon in the board application's tests: it
// checks its two arguments as the daemon does (board number above 0,
// 1 to 128 channels; otherwise it exits at once with 255), writes its
// argument vector as one line to the descriptor named by
// PELMO_AUDIOD_REPORT_FD, and runs until SIGQUIT, which ends it with 0.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i ? " " : "") + std::string(argv[i]);
    line += "\n";
    const char* report = getenv("PELMO_AUDIOD_REPORT_FD");
    if (report && *report)
        (void)!write(atoi(report), line.data(), line.size());

    const long board = argc == 3 ? strtol(argv[1], nullptr, 10) : 0;
    const long channels = argc == 3 ? strtol(argv[2], nullptr, 10) : 0;
    if (board <= 0 || channels < 1 || channels > 128)
        return 255;
    int signal = 0;
    sigwait(&quit, &signal);
    return 0;
}
