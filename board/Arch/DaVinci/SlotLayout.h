#pragma once
// The slot layouts of the modular board that the board application accepts:
// the table of supported module combinations and the trunk modules' rules
// of placement.

#include <cstdint>
#include <list>
#include <vector>

#include "board/Core/SystemInfo.h"

// The coordinate of a slot in the layout table; kind 1 is never produced.
enum SlotKind : uint8_t {
    SlotKindTrunk = 0,
    SlotKindFxs = 2,
    SlotKindFxo = 3,
    SlotKindGsm = 4,
    SlotKindAny = 5
};
// The kind of a slot's module type; empty and unknown slots match any.
SlotKind SlotKindOf(uint32_t type);

// One mark per (kind of slot 1, kind of slot 2, kind of slot 3) with kinds 0
// to 4, at kind1 x 25 + kind2 x 5 + kind3.
struct SupportedLayouts {
    SupportedLayouts();
    uint8_t marks[125];
};

// Clears the table and marks the supported combinations.
void InitSupportedLayouts(SupportedLayouts& table);
// 1 when some marked combination matches the slots (an empty slot or one
// without record matches every kind), else 0.
int IsLayoutSupported(const SupportedLayouts& table, const std::list<SlotInfo>& records);

class SlotLayout {
public:
    explicit SlotLayout(const std::list<SlotInfo>& records);
    // 0 when the trunk modules sit where they can work, else the reason:
    // 1 slot 1 empty, 2 a gap before slot 3, 3 a third module beside two
    // trunks, 4 two trunks while slot 1 does not carry both links, 5 an
    // E1-HI module beside another kind.
    int TrunkKind() const;

private:
    std::vector<SlotInfo> slots;
};
