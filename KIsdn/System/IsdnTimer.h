#pragma once
// The stack's timers on the process timer service. Starting a timer creates
// its expiry record, which the timer thread only queues when it fires. The
// owner keeps the returned id (0 when none runs); stopping hands the id back
// and deletes a record that had not fired. A record that fired just before
// the stop is still delivered and judged by its index or id alone.

// Starts LAPD timer index (0 T200, 1 T203, 2 reject recovery) of a NAI,
// stopping the one held in timerId first; timerId takes the new id.
void IsdnTimer_startLapd(unsigned int& timerId, int index, int nai);
// Starts Q.931 timer id (0 to 14) of a call (call id -1: the data-link
// control's own) of a NAI, stopping the one held in timerId first.
void IsdnTimer_startQ931(unsigned int& timerId, int id, int nai, int callId);
// Stops the timer held in timerId, which becomes 0.
void IsdnTimer_stop(unsigned int& timerId);

// Starts the timer service; false (logged) when it does not start.
bool IsdnTimer_startService();
// Deletes the records of timers still running and stops the service; false
// (logged) when it does not stop.
bool IsdnTimer_stopService();
