#pragma once
// OpenR2, an independent R2 stack, as the far end of one timeslot of the
// module stand-in's link 0 (cabled with --r2-equipment). OpenR2 drives a
// DAHDI CAS channel through its file descriptor; this process has no DAHDI
// device, so the peer hands OpenR2 a descriptor of its own and answers the
// channel's ioctls as the driver would, as far as OpenR2 uses them: the
// transmitted ABCD bits leave as signal datagrams, the received ones arrive
// as a bits-changed event. The audio is a block of silence every 20 ms (the
// timeslot's clock); the MFC tones are not in it but cross as tone
// identities, through OpenR2's own MF detector and generator interface. An
// ioctl the channel does not model fails and is recorded, and so is an MF
// generation OpenR2 would want written as audio.
//
// Every OpenR2 call runs on the peer's thread: the test posts its actions
// there and waits on the lines the callbacks write.

// openr2.h uses size_t without declaring it.
#include <cstddef>
#include <openr2.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/module/KDatagramLine.h"

namespace r2interop {

class KOpenR2Peer {
public:
    // The peer's side of the module's equipment seam at `path` (the module
    // binds `path`.module), on position `position` of the link, speaking
    // the variant; it takes up to maxAni and maxDnis digits of a call.
    KOpenR2Peer(const std::string& path, openr2_variant_t variant, int maxAni, int maxDnis,
                uint32_t position = 0);
    ~KOpenR2Peer();
    KOpenR2Peer(const KOpenR2Peer&) = delete;
    KOpenR2Peer& operator=(const KOpenR2Peer&) = delete;

    bool Ready() const { return ready; }
    // Runs on the peer's thread with the channel, before its next round.
    void Post(std::function<void(openr2_chan_t*)> action);
    // Waits for a line of the callbacks that starts with `start`, after
    // the first `from` lines; its index, -1 after the limit.
    int WaitForLine(const std::string& start, std::chrono::milliseconds limit, size_t from = 0);
    // What the callbacks wrote ("offered ani=.. dnis=.. category=..",
    // "accepted", "answered", "disconnect <cause>", "end", "idle", ...).
    std::vector<std::string> Lines();
    size_t LineCount();
    // OpenR2's own trace (CAS and MF) and everything the channel refused.
    std::string Trace();
    // What OpenR2 asked of the channel that it does not model.
    std::vector<std::string> Unmodelled();

    // The MF tone identities between OpenR2 ('1'..'9', '0', 'B'..'F') and
    // the seam (1 to 15); 0 is no tone on both.
    static uint8_t ToneNumber(int signal);
    static int ToneSignal(uint8_t number);

    // ---- For the channel's callbacks and ioctls (the peer's thread)
    void Note(const std::string& line);
    void TraceLine(const std::string& line);
    void Refused(const std::string& what);
    void SendBits(uint8_t bits);
    void SendTone(int signal);
    int HeardTone() const { return heardTone; }
    uint8_t ReceivedBits() const { return rxBits; }
    bool TakeEvent(int& event);
    bool EventPending() const { return !events.empty(); }
    // Whether a block of the timeslot's audio waits to be read.
    bool AudioPending() const;

private:
    void Run();
    void Receive(const uint8_t* data, size_t size);

    modulesim::KDatagramLine line;
    const uint32_t position;
    openr2_context_t* context = nullptr;
    openr2_chan_t* channel = nullptr;
    // The channel's descriptor (OpenR2's end) and the end the timeslot's
    // clock writes the audio blocks to.
    int fds[2] = {-1, -1};
    bool ready = false;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::string trace;
    std::vector<std::string> unmodelled;
    std::deque<std::function<void(openr2_chan_t*)>> posted;
    // Signals received from the module, applied on the peer's thread.
    std::deque<std::pair<uint8_t, uint8_t>> received;
    bool stopping = false;

    // The peer's thread only.
    uint8_t rxBits = 0;
    int heardTone = 0;
    int sentTone = 0;
    std::deque<int> events;
    std::thread thread;
};

}  // namespace r2interop
