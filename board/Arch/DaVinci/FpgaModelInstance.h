#pragma once
// The command sets keep the hardware model they were built with; a process
// that builds a second model (a test of another board, a model installed
// over the first) gets a set of its own for it, never one that still asks
// the earlier model. Models are never deleted, so neither are the sets.

#include <map>
#include <memory>
#include <mutex>

#include "board/Arch/DaVinci/HardwareSet.h"

// The instance of Set for the board's model, built with it on first use.
template <typename Set>
Set& FpgaModelInstance() {
    HardwareSet* model = &BoardHardware();
    // Never destroyed: threads and exit handlers that run while the process
    // exits still reach the FPGA.
    static std::mutex& lock = *new std::mutex;
    static auto& sets = *new std::map<HardwareSet*, std::unique_ptr<Set>>;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<Set>& set = sets[model];
    if (!set)
        set = std::make_unique<Set>(model);
    return *set;
}
