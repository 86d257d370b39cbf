#pragma once
// Keeps host commands away from components that are being stopped: each
// command holds the gate while it runs; Close waits for the commands in
// flight and refuses every later one.

#include <mutex>
#include <shared_mutex>

class KHostCommandGate {
public:
    // True when the command may run; it then holds the gate until Leave.
    bool Enter() {
        lock.lock_shared();
        if (!closed)
            return true;
        lock.unlock_shared();
        return false;
    }
    void Leave() { lock.unlock_shared(); }
    // Waits until no command runs, then refuses every later one.
    void Close() {
        std::unique_lock<std::shared_mutex> hold(lock);
        closed = true;
    }
    // Takes commands again, for a new start of the components.
    void Open() {
        std::unique_lock<std::shared_mutex> hold(lock);
        closed = false;
    }
    bool IsClosed() {
        std::shared_lock<std::shared_mutex> hold(lock);
        return closed;
    }

    // One command's hold of the gate for a scope.
    class Pass {
    public:
        explicit Pass(KHostCommandGate& gate) : gate(gate), entered(gate.Enter()) {}
        ~Pass() {
            if (entered)
                gate.Leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return entered; }

    private:
        KHostCommandGate& gate;
        bool entered;
    };

private:
    std::shared_mutex lock;
    bool closed = false;
};
