// The board application ends by exit() from its reset timer: the exit
// handlers destroy the objects with static storage while device objects'
// destructors and threads still run. What they reach must still be there.
// The case runs in a child whose first object is a probe: the probe is
// destroyed last, after everything the child made later, and reports what
// it still finds through a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "board/Arch/DaVinci/KDeviceMarshal.h"
#include "kgpio.h"

namespace board::test {
namespace {

bool PacksAPinRequest() {
    KgpioDescriptor pin{};
    KDeviceMessage message;
    return KDeviceMarshal::Pack(KGPIO_IOC_GET, &pin, message) && message.blobs.size() == 1;
}

// A device object's destructor among the exit handlers: it still packs
// its request.
class KProbe {
public:
    explicit KProbe(int fd) : out(fd) {}
    ~KProbe() {
        const char verdict = PacksAPinRequest() ? 'y' : 'n';
        (void)!write(out, &verdict, 1);
    }

private:
    int out;
};

// The child's verdict: 'y', 'n', '-' when the probe never wrote, '!' when
// the child did not end with its own status.
char RunAtExit() {
    int fds[2];
    if (pipe(fds) != 0)
        return '?';
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        static KProbe probe(fds[1]);
        // The first use of the table comes after the probe.
        PacksAPinRequest();
        std::exit(0);
    }
    close(fds[1]);
    char verdict = '-';
    if (read(fds[0], &verdict, 1) != 1)
        verdict = '-';
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? verdict : '!';
}

TEST(KExitOrder, ADeviceObjectDestroyedAtExitStillPacksItsRequest) {
    EXPECT_EQ(RunAtExit(), 'y');
}

}  // namespace
}  // namespace board::test
