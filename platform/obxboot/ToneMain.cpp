// obxtone <device> <seconds> <file>: a media server for a module run on a
// development host, on the audio streaming library (libvx9audio, its
// settings' MediaServerAddress and MediaServerPort). Once the device's TDM
// session carries audio it writes a 1 kHz tone on channel 0, a tenth of a
// second ahead, then 20 ms at a time as 20 ms arrive; from the first line on
// standard input on (or its end) it keeps what channel 30 receives (A-law,
// 8000 samples a second), the first second left out, and writes the given
// seconds of it to the file. "obxtone: listening" once started, "obxtone:
// keeping" and "obxtone: done" as it goes. Exit status 1 when the library
// does not start, 2 when no audio comes within 120 s of that first line (the
// module's boot before it takes what time the host's load gives it) or it
// stops.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/vx9audio.h"
#include "codec/file/G711ALaw.h"

namespace {
constexpr uint32_t kInterval = 20, kBytes = 8 * kInterval;
constexpr uint32_t kFrom = 0, kTo = 30;
constexpr auto kFirstAudio = std::chrono::seconds(120);
// A wait gives up after a few seconds without a block; a module on a loaded
// host may pause that long and go on.
constexpr auto kAudioPause = std::chrono::seconds(30);

bool AwaitBlock(uint32_t device) {
    const auto deadline = std::chrono::steady_clock::now() + kAudioPause;
    for (;;) {
        const auto asked = std::chrono::steady_clock::now();
        if (vx9AudioWait(device, kTo, kInterval) == 1)
            return true;
        // Only a wait that ran out its time is a pause; any other refusal
        // (the session gone) ends the run.
        const auto now = std::chrono::steady_clock::now();
        if (now - asked < std::chrono::seconds(1) || now > deadline)
            return false;
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: obxtone <device> <seconds> <file>\n");
        return 64;
    }
    const auto device = uint32_t(strtoul(argv[1], nullptr, 10));
    const size_t wanted = size_t(strtoul(argv[2], nullptr, 10)) * 8000;
    if (const char* failure = vx9AudioInitialize()) {
        fprintf(stderr, "obxtone: %s\n", failure);
        return 1;
    }
    printf("obxtone: listening\n");
    fflush(stdout);
    G711ALaw::Initialize();
    // 8 samples a cycle at 8 kHz: one period of the tone fills each 20 ms.
    std::vector<uint8_t> tone(kBytes);
    for (uint32_t n = 0; n < kBytes; ++n)
        tone[n] = G711ALaw::Compress(short(8000 * std::sin(2 * M_PI * 1000.0 * n / 8000)));
    // Nothing is kept before a line arrives on standard input (or it
    // closes): the caller's call is not through yet.
    bool keeping = false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    auto keepFromNowOn = [&] {
        if (keeping || poll(&input, 1, 0) != 1)
            return false;
        char line[16];
        (void)!read(STDIN_FILENO, line, sizeof line);
        keeping = true;
        printf("obxtone: keeping\n");
        fflush(stdout);
        return true;
    };
    // Until the device's session is there (the library answers at once
    // while it is not) and carries audio.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    while (vx9AudioWait(device, kTo, kInterval) != 1) {
        if (keepFromNowOn())
            deadline = std::chrono::steady_clock::now() + kFirstAudio;
        if (std::chrono::steady_clock::now() > deadline) {
            fprintf(stderr, "obxtone: no audio from device %u\n", device);
            vx9AudioFinalize();
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A tenth of a second queued ahead, so that the sessions never run dry.
    for (int i = 0; i < 5; ++i)
        vx9AudioWrite(device, kFrom, kInterval, tone.data(), kBytes);
    std::vector<uint8_t> heard, block(kBytes);
    // The first second is left out: the tone is on its way.
    const size_t skip = 8000;
    while (heard.size() < wanted + skip) {
        keepFromNowOn();
        if (vx9AudioWrite(device, kFrom, kInterval, tone.data(), kBytes) != 1 ||
            !AwaitBlock(device) ||
            vx9AudioRead(device, kTo, kInterval, block.data(), kBytes) != 1) {
            fprintf(stderr, "obxtone: the audio of device %u stopped\n", device);
            vx9AudioFinalize();
            return 2;
        }
        if (keeping)
            heard.insert(heard.end(), block.begin(), block.end());
    }
    FILE* out = fopen(argv[3], "wb");
    const bool written = out && fwrite(heard.data() + skip, 1, wanted, out) == wanted;
    if (out)
        fclose(out);
    vx9AudioFinalize();
    if (!written) {
        fprintf(stderr, "obxtone: unable to write %s\n", argv[3]);
        return 1;
    }
    printf("obxtone: done\n");
    return 0;
}
