#pragma once
// The stack: its entity table, its four server threads and its timers.
//
// Servers: SERV1 runs stack management and the TLS and WebSocket entities,
// SERV2 the SIP entity and the IP transport, SERV3 session
// control, SERV4 the application. Each server takes messages from its queue
// one at a time and hands them to the receiving entity. o_send_message only
// queues: no entity is ever entered from inside another one's handling.
//
// Timers run on the process clock (rozozi::KClock, virtual in tests). An
// expiry is a message to the entity that armed the timer (code
// kTimerExpiry, inline payload: timer id and reference, 32 bits each).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "sipkit/KSipHooks.h"
#include "sipkit/KSipMessage.h"

namespace sipkit {

// RFC 3261 17.1.1.1 and 17.1.2.2 timer values, in milliseconds.
struct KSipTimerValues {
    uint32_t t1 = 500;
    uint32_t t2 = 4000;
    uint32_t t4 = 5000;
};

struct KStackConfig {
    // Entry point of the application entity (65); it owns every message it
    // gets and frees it when the receiver-frees byte is 1.
    int (*application)(message* msg) = nullptr;
    void (*applicationInit)() = nullptr;
    KSipHooks hooks;
    KSipTimerValues timers;
    // The stack's performance options (KSipMemDebug.h): bit 7 turns on the
    // debug descriptors of the kit's blocks.
    uint32_t performanceOptions = 0;
    // No server threads: whoever started the stack runs its queues and its
    // timers on its own thread with netbricks_step (tests and fuzz targets
    // that need every message handled in one order, on a virtual clock).
    bool stepped = false;
};

// An entity of the kit itself.
class KSipEntity {
public:
    virtual ~KSipEntity() = default;
    virtual void Receive(KMsgPtr msg) = 0;
    // Called once the servers have stopped, before the entity is destroyed.
    virtual void Stop() {}
    // The records it keeps for calls and exchanges under way (transactions,
    // sessions), for the checks that everything ends.
    virtual size_t Held() const { return 0; }
};

uint32_t StartTimer(uint8_t entity, uint32_t ms, uint16_t ces, uint32_t reference);
void StopTimer(uint32_t id);
// Reads a timer expiry message.
bool ReadTimer(const message* msg, uint32_t* id, uint32_t* reference);
const KSipTimerValues& TimerValues();
// The INVITE timers of a user agent, from the SIP entity's configuration:
// Timer H (a non-2xx answer waiting for its ACK) and the wait for the ACK
// of a 2xx, in ms; 64*T1 each where none was configured.
struct KInviteTimers {
    uint32_t timerH;
    uint32_t ackAfter2xx;
};
KInviteTimers InviteTimers(uint16_t ua);
// 0 keeps the default of that timer.
void SetInviteTimers(uint16_t ua, uint32_t timerH, uint32_t ackAfter2xx);
void ClearInviteTimers(uint16_t ua);
// True while the stack runs.
bool StackRunning();

}  // namespace sipkit

// Starts the stack; stack management then sends SM_SET_CONFIG_RQ to the
// application. 0 on success, 1 when it already runs or could not start.
int netbricks_init(const sipkit::KStackConfig& config);
// Stops the servers and frees every message, buffer and session the kit holds.
void netbricks_shutdown();
// Queues a message for its receiver: 2 queued; 3 when the stack is stopped or
// no entity has that id, and the message is freed.
int o_send_message(message* msg);
// Bit 0: the entity accepts a configuration split into several buffers.
uint8_t get_entity_capabilities(uint8_t entity);
// Kept for callers; the kit draws its identifiers from getrandom and takes
// no seed.
inline void srand_netbricks(unsigned) {}

// A stepped stack (KStackConfig::stepped) on the calling thread: hands every
// queued message, then every timer due on the process clock, to its entity
// until none is left; the messages handled. `divert` is offered each queued
// message first and keeps it by returning true (a fake transport's sends).
size_t netbricks_step(const std::function<bool(message*)>& divert = {});
// The deadline of the first timer armed, on the process clock; false when
// none is.
bool netbricks_next_timer(uint64_t* deadline);
size_t netbricks_timer_count();
// KSipEntity::Held of one of the kit's entities; 0 for another id.
size_t netbricks_held(uint8_t entity);
