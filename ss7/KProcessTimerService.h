#pragma once
// The process's timer thread for the SS7 stack: one thread waits on the
// process clock for the earliest expiry and runs due callbacks outside the
// lock, in expiry order.

#include <pthread.h>

#include <cstdint>
#include <map>
#include <thread>
#include <unordered_map>

#include "ss7/KTimerService.h"

class KProcessTimerService : public KTimerService {
public:
    KProcessTimerService();
    ~KProcessTimerService() override;

    unsigned startTimer(unsigned ms, void* context, Callback callback) override;
    void* stopTimer(unsigned id) override;

    static KProcessTimerService& Instance();
    // No callback runs and none is due on the clock's present time.
    bool NothingDue();

private:
    struct Entry {
        unsigned id;
        void* context;
        Callback callback;
    };
    using Queue = std::multimap<uint64_t, Entry>;

    void Run();

    pthread_mutex_t mutex;
    pthread_cond_t wake;
    Queue queue;
    std::unordered_map<unsigned, Queue::iterator> byId;
    unsigned nextId = 1;
    bool stopping = false;
    bool running = false;
    std::thread thread;
};
