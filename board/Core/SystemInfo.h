#pragma once
// The board description: one record per process, filled at start-up from
// the identification data and the slot detection, read by every part of the
// board application.

#include <cstdint>
#include <list>

#include "ROzozi/kstring.h"

// A module in one slot of a modular board as the slot detection found it,
// or one declared by the identification data.
struct SlotInfo {
    uint32_t type = 0;       // 0 empty, 1 GSM, 2 FXS, 3 FXO, 4 E1, 5 E1-HI
    uint32_t count = 0;      // links of a trunk module, lines, modems
    uint32_t modem = 0;      // GSM: 2 G30, 3 Leon, 5 and 6 Telit, 0 other
    uint32_t connector = 0;  // trunk: 1 BNC, 2 RJ45
    uint32_t fxoChip = 0;    // FXO: 1 Zarlink, 2 Silicon Labs
    bool operator==(const SlotInfo&) const = default;
};
using SlotModule = SlotInfo;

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
    // The modular board's slots in order, padded with empty ones to three.
    std::list<SlotInfo> Slots;
    std::list<SlotModule> VpdModules;
    uint32_t ModemDevice = 0;
    uint32_t FpgaType = 0;
    // The vendor of the echo cancellers and line chips: 1 Zarlink, 2 Texas
    // Instruments.
    uint32_t EchoCancellerVendor = 0;
    uint32_t ProductType = 0;
    // The trunk modules' generation: 1 Zarlink framers, 2 Texas; 0 none.
    uint32_t TrunkVersion = 0;
    rozozi::kstring BootServerAddress;
    rozozi::kstring ModuleAddress;
    rozozi::kstring BoardName;
    uint32_t ReplacedBoardNumber = 0;
    uint32_t MacBoardNumber = 0;
    bool Loaded = false;
    // The audio channel count once computed (0 before).
    uint32_t AudioChannelCount = 0;
};

// The module's board number: the replaced number when a maintenance
// replacement set one, otherwise the number taken from the MAC address
// (read from the kernel command line while it is still 0).
uint32_t GetBoardNumber();

// The board's E1/T1 link count.
uint32_t GetLinkCount();
