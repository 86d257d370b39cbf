#pragma once
// A worker that moves the audio of up to 30 streams every 4 ms: it takes
// the media server's packets into the transmit and receive rings, prepares
// the next Play packet from the play ring (or the codec's fill byte) and
// sends one Play packet for every two packets received, so the client
// follows the server's pace. It owns the channel states handed to it and
// frees them once they are closing and no application call holds them.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "ROzozi/KLogger.h"

namespace vx9client {

struct KAudioChannelData;

class KClientAudioThread {
public:
    static constexpr uint32_t MaxChannels = 30;

    // index: 1 for the first worker of the process, then counting up.
    explicit KClientAudioThread(int index);
    // Stops and joins the worker, then frees the states it still holds.
    ~KClientAudioThread();

    uint32_t ConnectionCount();
    int Index() const { return index; }
    void AddConnection(KAudioChannelData* data);
    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);

private:
    void Execute();
    void Serve(KAudioChannelData& data);

    std::mutex listLock;
    std::list<KAudioChannelData*> processing;
    std::list<KAudioChannelData*> pending;
    int index;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace vx9client
