#pragma once
// A stand-in physical side that carries one level-2 link of our stack over a
// datagram socket, one HDLC frame per datagram, to a peer that expects frames
// as an HDLC controller delivers them: every unit our link transmits
// (operation 23) leaves with two FCS octets appended, and every frame that
// arrives loses its last two octets before it reaches level 2 (operation 3).
// The FCS octets are written as zeros: on a real line the controller computes
// and checks them, and the peer leaves that to the line. Each unit, without
// its FCS, is kept in the order it crossed the line.

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ss7/SS7.h"

namespace ss7interop {

class KSocketPhysicalSide {
public:
    static constexpr unsigned kFcsOctets = 2;
    struct Frame {
        bool fromUs;
        std::vector<uint8_t> unit;  // without the FCS
        size_t octetsOnLine;        // as the datagram carried it
    };

    KSocketPhysicalSide(SS7& stack, unsigned link, int fd) : stack(stack), link(link), fd(fd) {
        Current() = this;
        previous = SS7::RegisterEventHandler(&Handler);
        reader = std::thread([this] { Read(); });
    }
    ~KSocketPhysicalSide() {
        // Level 2's threads transmit until the stack is finalised, which is
        // later: from here on their units find no line.
        {
            std::lock_guard<std::mutex> hold(CurrentMutex());
            Current() = nullptr;
        }
        stopping = true;
        reader.join();
        SS7::RegisterEventHandler(previous);
    }

    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> hold(mutex);
        return frames;
    }
    // Waits until the condition holds, checked whenever a frame crosses the
    // line; false when it does not hold within the limit.
    template <typename Condition>
    bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock<std::mutex> hold(mutex);
        while (true) {
            hold.unlock();
            const bool met = condition();
            hold.lock();
            if (met)
                return true;
            if (moved.wait_until(hold, deadline) == std::cv_status::timeout) {
                hold.unlock();
                return condition();
            }
        }
    }

private:
    static KSocketPhysicalSide*& Current() {
        static KSocketPhysicalSide* current = nullptr;
        return current;
    }
    // Held while a unit is transmitted, so that the side does not go under it.
    static std::mutex& CurrentMutex() {
        static std::mutex current;
        return current;
    }
    static int Handler(SS7_DATA& data) {
        std::lock_guard<std::mutex> hold(CurrentMutex());
        KSocketPhysicalSide* self = Current();
        if (!self || data.operation != SS7OP_TRANSMIT_SU || data.object != self->link)
            return 1;
        return self->Transmit(static_cast<const uint8_t*>(data.data), data.length);
    }

    int Transmit(const uint8_t* bytes, unsigned length) {
        std::vector<uint8_t> frame(bytes, bytes + length);
        frame.resize(length + kFcsOctets, 0);
        // Kept in the same hold as the send: the peer's answer, read on the
        // reader thread, must not be kept before the unit it answers.
        std::lock_guard<std::mutex> hold(mutex);
        // A full socket is a line that loses the frame; level 2 recovers.
        if (send(fd, frame.data(), frame.size(), MSG_DONTWAIT) < 0)
            return 1;
        NoteLocked({true, std::vector<uint8_t>(bytes, bytes + length), frame.size()});
        return 0;
    }

    void Read() {
        uint8_t buffer[512];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < ssize_t(kFcsOctets))
                continue;
            const unsigned length = unsigned(n) - kFcsOctets;
            Note({false, std::vector<uint8_t>(buffer, buffer + length), size_t(n)});
            Deliver(buffer, length);
        }
    }
    void Deliver(const uint8_t* bytes, unsigned length) {
        SS7_DATA data;
        data.operation = SS7OP_SIGNAL_UNIT;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = SS7_MODULE_MTP2;
        data.object = link;
        auto* unit = static_cast<unsigned char*>(malloc(length ? length : 1));
        memcpy(unit, bytes, length);
        data.data = unit;  // level 2's from here on
        data.length = length;
        try {
            stack.SendCommand(data);
        } catch (...) {
            // A refused unit is level 2's to log; the line goes on.
        }
    }
    void Note(Frame frame) {
        std::lock_guard<std::mutex> hold(mutex);
        NoteLocked(std::move(frame));
    }
    void NoteLocked(Frame frame) {
        frames.push_back(std::move(frame));
        moved.notify_all();
    }

    SS7& stack;
    unsigned link;
    int fd;
    SS7::EventHandler previous = nullptr;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<Frame> frames;
    std::thread reader;
};

}  // namespace ss7interop
