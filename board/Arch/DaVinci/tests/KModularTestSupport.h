#pragma once
// Modular board descriptions for the tests: the slots as the slot detection
// would have filled them (type list and record list, padded to three).

#include <initializer_list>

#include "board/Core/SystemInfo.h"

namespace board::test {

enum KSlotType : uint32_t { Empty = 0, Gsm = 1, Fxs = 2, Fxo = 3, E1 = 4, E1Hi = 5 };

// count 0 takes the module's usual count (2 links, 8 FXS or 4 FXO lines,
// 2 modems).
inline SlotInfo Slot(KSlotType type, uint32_t count = 0, uint32_t modem = 0,
                     uint32_t connector = 1) {
    static const uint32_t usual[] = {0, 2, 8, 4, 2, 2};
    return {type, count ? count : type < 6 ? usual[type] : 0, modem, connector, 0};
}

// Describes a modular board with the slots; the link count is the trunk
// modules' links.
inline void DescribeSlots(std::initializer_list<SlotInfo> slots) {
    SystemInfo& info = SystemInfo::Ref();
    info.BaseBoard = 1;
    info.SlotTypes.clear();
    info.Slots.clear();
    info.LinkCount = 0;
    for (const SlotInfo& slot : slots) {
        info.SlotTypes.push_back(slot.type);
        info.Slots.push_back(slot);
        if (slot.type == E1 || slot.type == E1Hi)
            info.LinkCount += slot.count;
    }
    while (info.Slots.size() < 3) {
        info.SlotTypes.push_back(Empty);
        info.Slots.push_back(Slot(Empty));
    }
}

}  // namespace board::test
