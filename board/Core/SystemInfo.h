#pragma once
// The board description: one record per process, filled at start-up from
// the identification data and the slot detection, read by every part of the
// board application.

#include <cstdint>
#include <list>

#include "ROzozi/kstring.h"

// A module in one slot of a modular board, or one declared by the VPD.
struct SlotModule {
    uint32_t Type = 0;
    uint32_t ModemDevice = 0;
};

class SystemInfo {
public:
    // The record of the process, created on first use.
    static SystemInfo& Ref();

    uint32_t SerialNumber = 0;
    uint32_t LinkCount = 0;
    uint32_t FxoCount = 0;
    uint32_t FxoHiCount = 0;
    uint32_t FxsCount = 0;
    uint32_t ModemCount = 0;
    uint32_t VoipResourceCount = 0;
    uint32_t BaseBoard = 0;
    std::list<uint32_t> SlotTypes;
    std::list<SlotModule> Slots;
    std::list<SlotModule> VpdModules;
    uint32_t ModemDevice = 0;
    uint32_t FpgaType = 0;
    uint32_t EchoCancellerVendor = 0;
    uint32_t ProductType = 0;
    uint32_t TrunkVersion = 0;
    rozozi::kstring BootServerAddress;
    rozozi::kstring ModuleAddress;
    rozozi::kstring BoardName;
    uint32_t ReplacedBoardNumber = 0;
    uint32_t MacBoardNumber = 0;
    bool Loaded = false;
};

// The module's board number: the replaced number when a maintenance
// replacement set one, otherwise the number taken from the MAC address
// (read from the kernel command line while it is still 0).
uint32_t GetBoardNumber();

// The board's E1/T1 link count.
uint32_t GetLinkCount();
