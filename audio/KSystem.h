#pragma once
// Starts and stops the library's media server, its connections and its
// device sessions.

#include <atomic>

namespace audio {

class KSystem {
public:
    // Throws when the port range or the server cannot be set up.
    static void Start();
    static void Stop();

    // True while started; device workers leave when they find it false.
    static std::atomic<bool> System;
};

}  // namespace audio
