#pragma once
// The API server's system: the main library started once, the event
// callbacks registered and the server listening; stopped in the reverse
// order once every client has gone.

#include <atomic>

namespace vx9server {

class KSystem {
public:
    // Raises on failure: "VX9 initialization fail [%s]" with the library's text.
    static void Start();
    static void Stop();
    // RLIMIT_NOFILE to 32768; false (with the system error printed) when refused.
    static bool SetMaxOpenFiles();

    // True from the beginning of a start until a failed start or a stop's end.
    static inline std::atomic<bool> System{false};

    static constexpr unsigned int MaxOpenFiles = 32768;
};

}  // namespace vx9server
