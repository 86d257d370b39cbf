/*
 * Carries messages between entities through four servers, each with its own queue, timers and
 * lock. netbricks_init fills the slot table, which maps an entity id to a server and a receiver,
 * then starts the threads. o_send_message appends to the queue of the receiver's server; Next
 * takes a message from it or turns a due timer into one, and Dispatch hands it over, so an entity
 * handles one message at a time. In a stepped stack netbricks_step does the same on the caller's
 * thread through Ready. The slot table is filled before the threads start and is not changed while
 * they run, so it is read without a lock.
 */
#include "sipkit/KSipStack.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/KClock.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipEntities.h"
#include "sipkit/KSipMemDebug.h"

using rozozi::KClock;

namespace sipkit {
namespace {

struct KTimer {
    uint32_t id;
    uint8_t entity;
    uint16_t ces;
    uint32_t reference;
};

// The index of the server whose message this thread is handling, -1 on a thread outside the stack.
// o_send_message stamps it on each message, and Dispatch compares it to tell a server's own
// messages from those of others.
thread_local int currentServer = -1;

class KServer {
public:
    KServer(int index, const char* name) : index(index), name(name) {
        pthread_mutex_init(&lock, nullptr);
        KClock::InitCondition(&wake);
    }
    // Drain takes no lock, so the thread must have been joined by Stop before this runs.
    ~KServer() {
        Drain();
        pthread_cond_destroy(&wake);
        pthread_mutex_destroy(&lock);
    }

    void Start() { thread = std::thread([this] { Run(); }); }
    // Messages still queued are not handled: Next returns null as soon as it sees the flag, and
    // Drain frees them in the destructor.
    void Stop() {
        pthread_mutex_lock(&lock);
        stopping = true;
        pthread_cond_broadcast(&wake);
        pthread_mutex_unlock(&lock);
        if (thread.joinable())
            thread.join();
    }
    // The started flag makes the wait return at once when the thread was up before the wait began,
    // as its notification is then already past.
    bool WaitRunning() {
        std::unique_lock<std::mutex> guard(startLock);
        return startCond.wait_for(guard, std::chrono::seconds(5), [this] { return started; });
    }

    void Queue(message* msg) {
        pthread_mutex_lock(&lock);
        // The message becomes the tail, and Ready, Next and Drain find the end of the list by its
        // null link.
        msg->p_next = nullptr;
        (tail ? tail->p_next : head) = msg;
        tail = msg;
        pthread_cond_broadcast(&wake);
        pthread_mutex_unlock(&lock);
    }

    void AddTimer(uint64_t deadline, const KTimer& timer) {
        pthread_mutex_lock(&lock);
        byId[timer.id] = timers.emplace(deadline, timer);
        // The server may be asleep until a later deadline, or without one: it must wake to look at
        // the first timer again.
        pthread_cond_broadcast(&wake);
        pthread_mutex_unlock(&lock);
    }
    // Stepped stacks: the next queued message, else a timer due by `now`
    // as its expiry message; none when neither.
    message* Ready(uint64_t now) {
        pthread_mutex_lock(&lock);
        message* msg = head;
        if (msg) {
            head = head->p_next;
            if (!head)
                tail = nullptr;
        } else if (!timers.empty() && timers.begin()->first <= now) {
            msg = TakeTimer();
        }
        pthread_mutex_unlock(&lock);
        return msg;
    }
    bool NextDeadline(uint64_t& deadline) {
        pthread_mutex_lock(&lock);
        const bool any = !timers.empty();
        if (any)
            deadline = std::min(deadline, timers.begin()->first);
        pthread_mutex_unlock(&lock);
        return any;
    }
    size_t Timers() {
        pthread_mutex_lock(&lock);
        const size_t n = timers.size();
        pthread_mutex_unlock(&lock);
        return n;
    }
    // False when the timer is unknown here, which includes one that has expired: its message may
    // still be queued, and is not recalled.
    bool RemoveTimer(uint32_t id) {
        pthread_mutex_lock(&lock);
        auto found = byId.find(id);
        const bool had = found != byId.end();
        if (had) {
            timers.erase(found->second);
            byId.erase(found);
        }
        pthread_mutex_unlock(&lock);
        return had;
    }

private:
    void Run();
    message* Next();
    message* TakeTimer();
    void Drain() {
        while (head) {
            message* next = head->p_next;
            free_msg(head);
            head = next;
        }
        tail = nullptr;
        timers.clear();
        byId.clear();
    }

    const int index;
    const char* name;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    message* head = nullptr;
    message* tail = nullptr;
    // Ordered by deadline; timers of equal deadline expire in the order they were armed.
    std::multimap<uint64_t, KTimer> timers;
    // Finds a timer by id without a search through the deadlines. The iterators stay valid while
    // other timers come and go, so an entry must leave both maps together.
    std::map<uint32_t, std::multimap<uint64_t, KTimer>::iterator> byId;
    bool stopping = false;
    std::thread thread;
    std::mutex startLock;
    std::condition_variable startCond;
    bool started = false;
};

struct KEntitySlot {
    int server = -1;
    // Not owned: the entities vector of KStack holds it, and two ids may lead to the same entity.
    KSipEntity* entity = nullptr;
    bool application = false;
};

struct KStack {
    KStackConfig config;
    std::array<KEntitySlot, 256> slots;
    std::vector<std::unique_ptr<KServer>> servers;
    std::vector<std::unique_ptr<KSipEntity>> entities;
};

std::mutex stackLock;  // guards start and stop
KStack* stack = nullptr;
std::atomic<bool> running{false};
// Starts at 1, as StartTimer returns 0 for no timer and StopTimer ignores 0.
std::atomic<uint32_t> nextTimerId{1};

}  // namespace

uint8_t CurrentServerId() {
    return currentServer < 0 ? kNoServerId : uint8_t(kNoServerId + 1 + currentServer);
}

namespace {

void Dispatch(int server, message* msg) {
    const KEntitySlot& slot = stack->slots[msg->to];
    const char kind = msg->sent_by_server == server ? 'I' : 'R';
    // The hook sees each message before its receiver does. Its result counts only for a message
    // from another sender ('R'): 1 then drops the message here. A server's own messages, timer
    // expiries among them, are delivered whatever it returns.
    if (auto capture = Hooks().capture; capture && capture(kind, msg) == 1 && kind == 'R') {
        free_msg(msg);
        return;
    }
    if (slot.application) {
        stack->config.application(msg);
        return;
    }
    slot.entity->Receive(KMsgPtr(msg));
}

// Waits for the server's next message; null only once it is stopping. Queued messages go before
// due timers: with a timer due at 1000 and the clock at 1005, a message in the queue is still
// handled first.
message* KServer::Next() {
    pthread_mutex_lock(&lock);
    message* msg = nullptr;
    while (!stopping) {
        if (head) {
            msg = head;
            head = head->p_next;
            if (!head)
                tail = nullptr;
            break;
        }
        const uint64_t now = KClock::Current().NowMs();
        if (!timers.empty() && timers.begin()->first <= now) {
            msg = TakeTimer();
            // The expiry message could not be allocated. The timer is already removed, so the loop
            // goes on to the next work.
            if (!msg)
                continue;
            break;
        }
        if (timers.empty())
            pthread_cond_wait(&wake, &lock);
        else
            KClock::Current().WaitUntil(&wake, &lock, timers.begin()->first);
    }
    pthread_mutex_unlock(&lock);
    return msg;
}

// The first timer as its expiry message (lock held).
message* KServer::TakeTimer() {
    // A copy, as the erase below destroys the entry it comes from.
    const KTimer timer = timers.begin()->second;
    byId.erase(timer.id);
    timers.erase(timers.begin());
    message* msg = NewMessage(timer.entity, timer.entity, kTimerExpiry, 0, timer.ces);
    if (!msg)
        return nullptr;
    std::memcpy(msg->inline_data, &timer.id, 4);
    std::memcpy(msg->inline_data + 4, &timer.reference, 4);
    msg->inline_size = 8;
    // Marks the expiry as the server's own, so Dispatch shows it to the capture hook as 'I'.
    msg->sent_by_server = int8_t(index);
    return msg;
}

void KServer::Run() {
    currentServer = index;
    pthread_setname_np(pthread_self(), name);
    if (auto init = Hooks().threadInit)
        init();
    {
        std::lock_guard<std::mutex> guard(startLock);
        started = true;
    }
    startCond.notify_all();
    while (message* msg = Next())
        Dispatch(index, msg);
}

void Register(KStack& s, uint8_t id, int server, KSipEntity* entity) {
    s.slots[id].server = server;
    s.slots[id].entity = entity;
}

}  // namespace

uint32_t StartTimer(uint8_t entity, uint32_t ms, uint16_t ces, uint32_t reference) {
    if (!stack || stack->slots[entity].server < 0)
        return 0;
    const KTimer timer{nextTimerId++, entity, ces, reference};
    // The timer goes to the server of the entity that armed it, so its expiry is handled in turn
    // with that entity's other messages.
    stack->servers[stack->slots[entity].server]->AddTimer(KClock::Current().NowMs() + ms, timer);
    return timer.id;
}

void StopTimer(uint32_t id) {
    if (!stack || id == 0)
        return;
    // The id does not tell its server, so each is asked until one had the timer.
    for (auto& server : stack->servers)
        if (server->RemoveTimer(id))
            return;
}

bool ReadTimer(const message* msg, uint32_t* id, uint32_t* reference) {
    if (msg->code != kTimerExpiry || msg->inline_size != 8)
        return false;
    std::memcpy(id, msg->inline_data, 4);
    std::memcpy(reference, msg->inline_data + 4, 4);
    return true;
}

const KSipTimerValues& TimerValues() {
    static const KSipTimerValues defaults;
    // The reference leads into the running stack's configuration and must not be kept past
    // netbricks_shutdown.
    return stack ? stack->config.timers : defaults;
}

namespace {
// Written by the SIP entity's server, read by session control's.
std::mutex inviteTimersLock;
std::map<uint16_t, KInviteTimers> inviteTimers;
}  // namespace

// Each value falls back on its own: with T1 at 500 the default is 32000 ms, so a configured pair
// of 0 and 10000 gives 32000 for Timer H and 10000 for the ACK wait.
KInviteTimers InviteTimers(uint16_t ua) {
    const uint32_t fallback = 64 * TimerValues().t1;
    std::lock_guard<std::mutex> hold(inviteTimersLock);
    auto found = inviteTimers.find(ua);
    KInviteTimers timers{fallback, fallback};
    if (found != inviteTimers.end()) {
        if (found->second.timerH)
            timers.timerH = found->second.timerH;
        if (found->second.ackAfter2xx)
            timers.ackAfter2xx = found->second.ackAfter2xx;
    }
    return timers;
}

void SetInviteTimers(uint16_t ua, uint32_t timerH, uint32_t ackAfter2xx) {
    std::lock_guard<std::mutex> hold(inviteTimersLock);
    // Replaces both values: a 0 here also forgets a value set earlier.
    inviteTimers[ua] = {timerH, ackAfter2xx};
}

void ClearInviteTimers(uint16_t ua) {
    std::lock_guard<std::mutex> hold(inviteTimersLock);
    inviteTimers.erase(ua);
}

bool StackRunning() { return running.load(); }

}  // namespace sipkit

using namespace sipkit;

int netbricks_init(const KStackConfig& config) {
    std::lock_guard<std::mutex> guard(stackLock);
    if (stack || !config.application)
        return 1;
    InstallHooks(config.hooks);
    SetPerformanceOptions(config.performanceOptions);
    if (config.hooks.memDebugInit)
        config.hooks.memDebugInit();
    else
        ClearDebugBlocks();
    auto* s = new KStack;
    s->config = config;
    const char* names[] = {"SERV1", "SERV2", "SERV3", "SERV4"};
    for (int i = 0; i < 4; ++i)
        s->servers.push_back(std::make_unique<KServer>(i, names[i]));
    KEntities built = CreateEntities();
    Register(*s, kEntitySm, 0, built.sm.get());
    Register(*s, kEntitySip, 1, built.sip.get());
    Register(*s, kEntityIp, 1, built.ip.get());
    Register(*s, kEntityIpUdp, 1, built.ip.get());
    Register(*s, kEntitySsc, 2, built.ssc.get());
    Register(*s, kEntitySsl, 0, built.ssl.get());
    Register(*s, kEntityWebSocket, 0, built.ws.get());
    s->slots[kEntityApplication].server = 3;
    s->slots[kEntityApplication].application = true;
    s->entities.push_back(std::move(built.sm));
    s->entities.push_back(std::move(built.sip));
    s->entities.push_back(std::move(built.ip));
    s->entities.push_back(std::move(built.ssc));
    s->entities.push_back(std::move(built.ssl));
    s->entities.push_back(std::move(built.ws));
    // Must be set before the threads start, as Dispatch reads it.
    stack = s;
    // Runs with stackLock held, so it must not start or stop the stack; a message it sends is
    // refused and freed, as running is not yet set.
    if (config.applicationInit)
        config.applicationInit();
    bool ok = true;
    if (!config.stepped) {
        for (auto& server : s->servers)
            server->Start();
        // WaitRunning stands first so that every server is waited for, even after one has failed.
        for (auto& server : s->servers)
            ok = server->WaitRunning() && ok;
    }
    running = true;
    if (!ok) {
        Log(klError, "Stack servers did not start");
        return 1;
    }
    // Stack management asks the application for its configuration.
    o_send_message(NewMessage(kEntitySm, kEntityApplication, SM_SET_CONFIG_RQ));
    return 0;
}

// Joins the servers, so it must not be called from one of their threads.
void netbricks_shutdown() {
    std::lock_guard<std::mutex> guard(stackLock);
    if (!stack)
        return;
    // Comes first, so that messages sent from here on, also by entities as they stop, are freed
    // rather than queued.
    running = false;
    for (auto& server : stack->servers)
        server->Stop();
    for (auto& entity : stack->entities)
        entity->Stop();
    // The servers outlive the entities, so a StopTimer call from an entity's Stop or destructor
    // still finds its server.
    for (auto& entity : stack->entities)
        entity.reset();
    // Frees what is left in the queues and drops the timers.
    stack->servers.clear();
    delete stack;
    stack = nullptr;
    std::lock_guard<std::mutex> hold(inviteTimersLock);
    // This map is not part of KStack: without the clear, the next stack would start with the old
    // values.
    inviteTimers.clear();
}

// Takes the message over whatever the result: the caller must not touch or free it afterwards,
// even on 3.
int o_send_message(message* msg) {
    if (!msg)
        return 3;
    if (!running || !stack || stack->slots[msg->to].server < 0) {
        Log(klNotice, "Message not sent (from=%d, to=%d, code=%d): %s", msg->from, msg->to,
            msg->code, running ? "no such entity" : "stack not running");
        free_msg(msg);
        return 3;
    }
    msg->sent_by_server = int8_t(currentServer);
    stack->servers[stack->slots[msg->to].server]->Queue(msg);
    return 2;
}

uint8_t get_entity_capabilities(uint8_t entity) {
    // Every entity of the kit reassembles a segmented configuration.
    return entity == kEntitySm || entity == kEntityIp || entity == kEntitySip ||
                   entity == kEntitySsc
               ? 1
               : 0;
}

size_t netbricks_step(const std::function<bool(message*)>& divert) {
    if (!stack || !stack->config.stepped)
        return 0;
    size_t handled = 0;
    // Each pass takes at most one message from each server and reads the clock anew; the loop ends
    // after a pass in which no server had any. A message sent to a later server is handled in the
    // same pass, one to an earlier server in the next.
    for (bool any = true; any;) {
        any = false;
        const uint64_t now = KClock::Current().NowMs();
        for (size_t i = 0; i < stack->servers.size(); ++i) {
            message* msg = stack->servers[i]->Ready(now);
            if (!msg)
                continue;
            any = true;
            ++handled;
            // Makes sends from the handler carry this server's index, as they would on its own
            // thread.
            currentServer = int(i);
            if (!divert || !divert(msg))
                Dispatch(int(i), msg);
            currentServer = -1;
        }
    }
    return handled;
}

bool netbricks_next_timer(uint64_t* deadline) {
    if (!stack)
        return false;
    uint64_t first = UINT64_MAX;
    bool any = false;
    for (auto& server : stack->servers)
        any = server->NextDeadline(first) || any;
    if (any)
        *deadline = first;
    return any;
}

size_t netbricks_timer_count() {
    size_t n = 0;
    if (stack)
        for (auto& server : stack->servers)
            n += server->Timers();
    return n;
}

size_t netbricks_held(uint8_t entity) {
    // The application's slot has no entity object, so it counts 0 too.
    return stack && stack->slots[entity].entity ? stack->slots[entity].entity->Held() : 0;
}
