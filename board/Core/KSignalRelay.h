#pragma once
// Carries signals out of signal context. The handler does the one thing that
// is safe there, writing the signal number to a pipe; a thread of its own
// reads the pipe and calls the receiver, which may log and release
// semaphores freely.

#include <initializer_list>

class KSignalRelay {
public:
    using Receiver = void (*)(int signalNumber);

    // Routes the signals to the receiver, from the first call on for the
    // life of the process (one relay per process: a later call replaces the
    // receiver). False when the pipe, the thread or a handler could not be
    // set up.
    static bool Route(std::initializer_list<int> signals, Receiver receiver);
};
