#pragma once
// A stand-in physical side for SS7 tests: registered as the stack's event
// handler, it carries every unit that level-2 link a transmits (operation
// 23) to its cabled peer b as operation 3, on a thread of its own (handing
// the unit straight to the peer would take the peer's lock under the
// sender's, inverting the two links' lock order). It can drop, corrupt
// (delivered as operation 4) and delay units, and pace each direction at
// 64 kbit/s, telling the sender through operation 5 when the line is free.
// Time is the process clock, so a virtual clock runs it in virtual time.

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/KClock.h"
#include "ss7/SS7.h"

namespace ss7test {

class KSs7Loopback {
public:
    struct WireUnit {
        unsigned from;
        uint64_t ms;  // when it left the sender
        std::vector<uint8_t> bytes;
    };
    enum class Fate { Deliver, Drop, Corrupt };
    // Decides the fate of each unit: (sender index, unit bytes).
    using Impairment = std::function<Fate(unsigned, const std::vector<uint8_t>&)>;

    explicit KSs7Loopback(SS7& stack) : stack(stack) {
        pthread_mutex_init(&mutex, nullptr);
        rozozi::KClock::InitCondition(&wake);
        Current() = this;
        previous = SS7::RegisterEventHandler(&Handler);
        thread = std::thread([this] { Run(); });
    }
    ~KSs7Loopback() {
        pthread_mutex_lock(&mutex);
        stopping = true;
        pthread_cond_broadcast(&wake);
        pthread_mutex_unlock(&mutex);
        thread.join();
        SS7::RegisterEventHandler(previous);
        Current() = nullptr;
        for (auto& [time, item] : queue)
            free(item.unit);
        pthread_cond_destroy(&wake);
        pthread_mutex_destroy(&mutex);
    }

    void Cable(unsigned a, unsigned b) {
        Locked([&] { peers[a] = b, peers[b] = a; });
    }
    void SetImpairment(Impairment impairment) {
        Locked([&] { fate = std::move(impairment); });
    }
    void SetDelay(unsigned ms) {
        Locked([&] { delayMs = ms; });
    }
    // Paces both directions at the given line rate (0: no pacing).
    void SetLineRate(unsigned bitsPerSecond) {
        Locked([&] { lineRate = bitsPerSecond; });
    }

    std::vector<WireUnit> Wire() {
        std::vector<WireUnit> copy;
        Locked([&] { copy = wire; });
        return copy;
    }
    void ClearWire() {
        Locked([&] { wire.clear(); });
    }
    // True when no delivery runs and none is due at the present time.
    bool NothingDue() {
        bool idle = false;
        Locked([&] {
            idle = !delivering &&
                   (queue.empty() || queue.begin()->first > rozozi::KClock::Current().NowMs());
        });
        return idle;
    }
    // The time on the line of a frame: header and payload, 16-bit FCS and
    // one flag.
    static uint64_t FrameMicros(size_t octets, unsigned bitsPerSecond) {
        return (octets + 3) * 8 * 1000000ull / bitsPerSecond;
    }

private:
    struct Item {
        unsigned to;
        unsigned from;
        bool inError;
        bool paced;
        unsigned char* unit;  // malloc: handed over to level 2
        unsigned length;
    };

    template <typename F>
    void Locked(F f) {
        pthread_mutex_lock(&mutex);
        f();
        pthread_mutex_unlock(&mutex);
    }

    static KSs7Loopback*& Current() {
        static KSs7Loopback* loopback = nullptr;
        return loopback;
    }

    static int Handler(SS7_DATA& data) {
        KSs7Loopback* self = Current();
        if (!self || data.operation != SS7OP_TRANSMIT_SU)
            return 1;
        return self->Transmit(data.object, static_cast<const uint8_t*>(data.data), data.length);
    }

    int Transmit(unsigned from, const uint8_t* bytes, unsigned length) {
        pthread_mutex_lock(&mutex);
        auto peer = peers.find(from);
        if (peer == peers.end()) {
            pthread_mutex_unlock(&mutex);
            return 1;
        }
        const uint64_t nowUs = rozozi::KClock::Current().NowMs() * 1000;
        wire.push_back({from, nowUs / 1000, std::vector<uint8_t>(bytes, bytes + length)});
        Fate f = fate ? fate(from, wire.back().bytes) : Fate::Deliver;
        uint64_t dueUs = nowUs + delayMs * 1000ull;
        if (lineRate) {
            uint64_t& free = lineFreeUs[from];
            free = std::max(free, nowUs) + FrameMicros(length, lineRate);
            dueUs = std::max(dueUs, free);
        }
        if (f != Fate::Drop || lineRate) {
            Item item{peer->second, from, f == Fate::Corrupt, lineRate != 0, nullptr, length};
            if (f != Fate::Drop) {
                item.unit = static_cast<unsigned char*>(malloc(length));
                memcpy(item.unit, bytes, length);
            }
            queue.emplace((dueUs + 999) / 1000, item);
            pthread_cond_broadcast(&wake);
        }
        pthread_mutex_unlock(&mutex);
        return 0;
    }

    void Run() {
        pthread_mutex_lock(&mutex);
        while (!stopping) {
            rozozi::KClock& clock = rozozi::KClock::Current();
            if (!queue.empty() && queue.begin()->first <= clock.NowMs()) {
                Item item = queue.begin()->second;
                queue.erase(queue.begin());
                delivering = true;
                pthread_mutex_unlock(&mutex);
                Deliver(item);
                pthread_mutex_lock(&mutex);
                delivering = false;
                continue;
            }
            uint64_t deadline = queue.empty() ? clock.NowMs() + 1000 : queue.begin()->first;
            clock.WaitUntil(&wake, &mutex, deadline);
        }
        pthread_mutex_unlock(&mutex);
    }

    void Deliver(const Item& item) {
        SS7_DATA data;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = SS7_MODULE_MTP2;
        if (item.unit) {
            data.object = item.to;
            if (item.inError) {
                free(item.unit);
                data.operation = SS7OP_SIGNAL_UNIT_IN_ERROR;
            } else {
                data.operation = SS7OP_SIGNAL_UNIT;
                data.data = item.unit;
                data.length = item.length;
            }
            Send(data);
        }
        if (item.paced) {
            SS7_DATA ready;
            ready.operation = SS7OP_TRANSMISSION_REQUEST;
            ready.source = SS7_MODULE_PHYSICAL;
            ready.destination = SS7_MODULE_MTP2;
            ready.object = item.from;
            Send(ready);
        }
    }

    void Send(SS7_DATA& data) {
        try {
            stack.SendCommand(data);
        } catch (...) {
            // A refused unit is level 2's to log; the line goes on.
        }
    }

    SS7& stack;
    SS7::EventHandler previous = nullptr;
    pthread_mutex_t mutex;
    pthread_cond_t wake;
    std::map<unsigned, unsigned> peers;
    std::map<unsigned, uint64_t> lineFreeUs;
    std::multimap<uint64_t, Item> queue;
    std::vector<WireUnit> wire;
    Impairment fate;
    unsigned delayMs = 0;
    unsigned lineRate = 0;
    bool delivering = false;
    bool stopping = false;
    std::thread thread;
};

}  // namespace ss7test
