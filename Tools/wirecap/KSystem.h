#pragma once
// The start and stop front of the capture, between the service hooks and
// the capture runner.

#include <vector>

#include "ROzozi/kstring.h"

namespace rozozi::service {
class KServiceBase;
}

namespace wirecap {

class KSystem {
public:
    static KSystem System;

    static void Service(rozozi::service::KServiceBase* service) { System.service = service; }
    static void Args(const std::vector<rozozi::kstring>& arguments) { System.arguments = arguments; }
    // Runs the capture; an exception outside the standard family becomes
    // "Fatal initialization error".
    static void Start();
    static void Stop();
    static bool Running() { return System.running; }
    static bool ShutingDown() { return !System.running; }

private:
    bool running = false;
    rozozi::service::KServiceBase* service = nullptr;
    std::vector<rozozi::kstring> arguments;
};

}  // namespace wirecap
