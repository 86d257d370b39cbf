#pragma once
// An event of this process: a Pulse wakes every waiter, or, with nobody
// waiting, is kept for the next single Wait.

namespace rozozi {

class KSystemEvent {
public:
    explicit KSystemEvent(const char* name = nullptr);
    ~KSystemEvent();
    KSystemEvent(const KSystemEvent&) = delete;
    KSystemEvent& operator=(const KSystemEvent&) = delete;

    // True when pulsed within ms (4294967295: without limit).
    bool Wait(unsigned int ms);
    void Pulse();

private:
    void* handle;
};

}  // namespace rozozi
