#pragma once
// Keeps an idle envelope connection checked: every check period the timer
// service looks at the channel; once nothing has been received for longer
// than the idle limit, a short-lived thread probes the peer with a
// synchronous keep-alive, and a probe that fails closes the connection.

#include <memory>

namespace comm {

class KCommChannel;

class KCommChannelKeepAlive {
public:
    KCommChannelKeepAlive(KCommChannel& channel, bool startNow, unsigned int idleLimitMs,
                          unsigned int checkPeriodMs);
    // Stops (see Stop).
    ~KCommChannelKeepAlive();
    KCommChannelKeepAlive(const KCommChannelKeepAlive&) = delete;
    KCommChannelKeepAlive& operator=(const KCommChannelKeepAlive&) = delete;

    void Start();
    // Disarms the timer; ends a probe that awaits its answer and waits for it.
    void Stop();

    struct State;

private:
    // Shared with the timer callbacks and probe threads, which may run after
    // Stop: they find the state stopped and leave the channel alone.
    std::shared_ptr<State> state;
};

}  // namespace comm
