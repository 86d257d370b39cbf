#pragma once
// The host-run R2 channel as the far end of a board R2 channel: timeslot 0
// of a host E1 link whose board only carries bits and tones. Kept apart
// from the board's headers (the host and the board name their loggers
// alike).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KHostR2End {
public:
    // Where the host channel's line bits and tones go.
    class Wire {
    public:
        virtual ~Wire() = default;
        virtual void FromHost(bool line, uint8_t value) = 0;
    };
    enum class Event { NewCall, CallSuccess, Connect, Other };

    explicit KHostR2End(Wire& wire);
    ~KHostR2End();

    // What the host channel's board reports: new bits, a tone's start (its
    // signal) or end (0).
    void LineIn(uint8_t bits);
    void ToneIn(uint8_t signal);
    // The host's timers.
    void Advance(uint32_t ms);

    bool MakeCall(const std::string& params);
    bool Connect();
    bool Idle();
    bool Answered();
    std::vector<Event> Events();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
