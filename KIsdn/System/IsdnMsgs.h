#pragma once
// The records that travel inside the stack: link-manager events, frames and
// confirmations from the physical side, timer expiries and the messages LAPD
// and Q.931 hand each other.

#include <cstdlib>

#include "KIsdn/IsdnEvent.h"

// Link manager to LAPD: establish (184), physical link down (186), disable
// (187).
class LapdMgrMsg : public IsdnEvent {
public:
    using IsdnEvent::IsdnEvent;
};

// To Q.931: data link established (160) or released (161), transmit queue
// warnings (169, 170).
class Q931MgrMsg : public IsdnEvent {
public:
    using IsdnEvent::IsdnEvent;
};

// Physical side to LAPD: the last frame has left (or failed).
class LapdDataConf : public IsdnEvent {
public:
    LapdDataConf(int nai, bool ok)
        : IsdnEvent(nai, LAPD_DATA_CONF, imPhysical, imLapd), success(ok ? 1 : 0) {}
    uint8_t success;
};

// A received frame, decoded, or LAPD's next outgoing frame. The type byte of
// a received record is the frame type.
class LapdMessage : public IsdnEvent {
public:
    using IsdnEvent::IsdnEvent;
    ~LapdMessage() override { free(frame); }
    LapdMessage(const LapdMessage&) = delete;
    LapdMessage& operator=(const LapdMessage&) = delete;

    uint8_t command = 0;  // 1 command, 0 response, as seen from this side
    uint8_t sapi = 0;
    uint8_t tei = 0;
    uint32_t ns = 0;
    uint32_t nr = 0;
    uint8_t pf = 0;
    uint32_t frameType = 255;
    uint8_t* information = nullptr;
    uint32_t informationLength = 0;
    uint32_t frameSize = 0;
    uint8_t* frame = nullptr;  // the received bytes, malloc'ed; freed here
};

// A LAPD timer expired: 0 T200, 1 T203, 2 reject recovery.
class LapdTimerMsg : public IsdnEvent {
public:
    LapdTimerMsg(int nai, int index)
        : IsdnEvent(nai, ISDN_TIMER_EXPIRED, imTimer, imLapd), timerIndex(index) {}
    int32_t timerIndex;
};

// A Q.931 timer of a call (or of the data-link control, call id -1) expired.
class Q931TimerMsg : public Q931Msg {
public:
    Q931TimerMsg(int nai, int call, int id) : Q931Msg(nai, ISDN_TIMER_EXPIRED, imTimer, imQ931) {
        callId = call;
        timerId = id;
    }
    int32_t timerId;
};

// LAPD to Q.931: a received Q.931 message, handed over directly.
class LapdClientMsg : public IsdnEvent {
public:
    LapdClientMsg(int nai, uint8_t* bytes, uint32_t size)
        : IsdnEvent(nai, LAPD_DATA_IND, imLapd, imQ931), data(bytes), length(size) {}
    uint8_t* data;
    uint32_t length;
};

// Q.931 to LAPD: a message to send. With freeBuffer set the buffer is freed
// with the record (LAPD clears it when it keeps the buffer).
class LapdServerMsg : public IsdnEvent {
public:
    LapdServerMsg(int nai, uint8_t* bytes, uint32_t size, bool free)
        : IsdnEvent(nai, LAPD_DATA_REQ, imQ931, imLapd),
          data(bytes),
          length(size),
          freeBuffer(free ? 1 : 0) {}
    ~LapdServerMsg() override;
    LapdServerMsg(const LapdServerMsg&) = delete;
    LapdServerMsg& operator=(const LapdServerMsg&) = delete;

    uint8_t* data;
    uint32_t length;
    uint8_t freeBuffer;
};
