#include "board/Arch/DaVinci/SlotLayout.h"

#include <cstring>

namespace {
constexpr uint32_t kEmpty = 0, kGsm = 1, kFxs = 2, kFxo = 3, kE1 = 4, kE1Hi = 5;
constexpr int kSlots = 3;

struct KLayoutRow {
    SlotKind first, second, third;
};
// A trunk module works only in slot 1 or in all three slots; three FXS
// modules are too many for the board.
constexpr KLayoutRow kSupported[] = {
    {SlotKindTrunk, SlotKindTrunk, SlotKindTrunk}, {SlotKindTrunk, SlotKindFxs, SlotKindFxs},
    {SlotKindTrunk, SlotKindFxs, SlotKindFxo},     {SlotKindTrunk, SlotKindFxs, SlotKindGsm},
    {SlotKindTrunk, SlotKindFxo, SlotKindFxo},     {SlotKindTrunk, SlotKindFxo, SlotKindGsm},
    {SlotKindTrunk, SlotKindGsm, SlotKindGsm},     {SlotKindFxs, SlotKindFxs, SlotKindFxo},
    {SlotKindFxs, SlotKindFxs, SlotKindGsm},       {SlotKindFxs, SlotKindFxo, SlotKindFxo},
    {SlotKindFxs, SlotKindFxo, SlotKindGsm},       {SlotKindFxs, SlotKindGsm, SlotKindGsm},
    {SlotKindFxo, SlotKindFxo, SlotKindFxo},       {SlotKindFxo, SlotKindFxo, SlotKindGsm},
    {SlotKindFxo, SlotKindGsm, SlotKindGsm},       {SlotKindGsm, SlotKindGsm, SlotKindGsm}};

int Index(int first, int second, int third) {
    return first * 25 + second * 5 + third;
}

bool Matches(SlotKind slot, int kind) {
    return slot == SlotKindAny || slot == kind;
}

bool IsTrunk(uint32_t type) {
    return type == kE1 || type == kE1Hi;
}
}  // namespace

SlotKind SlotKindOf(uint32_t type) {
    switch (type) {
        case kGsm:
            return SlotKindGsm;
        case kFxs:
            return SlotKindFxs;
        case kFxo:
            return SlotKindFxo;
        case kE1:
        case kE1Hi:
            return SlotKindTrunk;
    }
    return SlotKindAny;
}

SupportedLayouts::SupportedLayouts() {
    InitSupportedLayouts(*this);
}

void InitSupportedLayouts(SupportedLayouts& table) {
    memset(table.marks, 0, sizeof table.marks);
    for (const KLayoutRow& row : kSupported)
        table.marks[Index(row.first, row.second, row.third)] = 1;
}

int IsLayoutSupported(const SupportedLayouts& table, const std::list<SlotInfo>& records) {
    SlotKind kinds[kSlots] = {SlotKindAny, SlotKindAny, SlotKindAny};
    int k = 0;
    for (auto record = records.begin(); record != records.end() && k < kSlots; ++record, ++k)
        kinds[k] = SlotKindOf(record->type);
    for (int a = 0; a <= SlotKindGsm; ++a)
        for (int b = 0; b <= SlotKindGsm; ++b)
            for (int c = 0; c <= SlotKindGsm; ++c)
                if (table.marks[Index(a, b, c)] && Matches(kinds[0], a) && Matches(kinds[1], b) &&
                    Matches(kinds[2], c))
                    return 1;
    return 0;
}

SlotLayout::SlotLayout(const std::list<SlotInfo>& records) : slots(records.begin(), records.end()) {
    slots.resize(kSlots);
}

int SlotLayout::TrunkKind() const {
    const SlotInfo &first = slots[0], &second = slots[1], &third = slots[2];
    if (first.type == kEmpty)
        return 1;
    if (second.type == kEmpty && third.type != kEmpty)
        return 2;
    if (IsTrunk(first.type) && IsTrunk(second.type)) {
        if (third.type != kEmpty)
            return 3;
        if (first.count != 2)
            return 4;
    }
    if (first.type == kE1Hi && second.type != kE1Hi && second.type != kEmpty)
        return 5;
    return 0;
}
