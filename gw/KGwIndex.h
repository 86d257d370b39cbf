#pragma once
// An index from a key to a pointer in one flat table with linear probing:
// the lookups of every command and event path (a call by its unique id, the
// channel of a call) touch one or two cache lines whatever the number of
// calls, where node-based maps chase a pointer per entry.

#include <cstdint>
#include <functional>
#include <vector>

namespace voip {

template <typename Key, typename Value>
class KGwIndex {
public:
    // Null when the key is not filed.
    Value* Find(const Key& key) const {
        if (slots.empty())
            return nullptr;
        for (size_t at = Home(key);; at = Next(at)) {
            const Slot& slot = slots[at];
            if (!slot.value)
                return nullptr;
            if (slot.key == key)
                return slot.value;
        }
    }

    // False, changing nothing, when the key is filed already.
    bool Insert(const Key& key, Value* value) {
        if ((count + 1) * 2 > slots.size())
            Grow();
        for (size_t at = Home(key);; at = Next(at)) {
            Slot& slot = slots[at];
            if (!slot.value) {
                slot = {key, value};
                ++count;
                return true;
            }
            if (slot.key == key)
                return false;
        }
    }

    void Assign(const Key& key, Value* value) {
        if (!Insert(key, value))
            Locate(key)->value = value;
    }

    // Backward-shift deletion keeps every probe chain unbroken.
    void Erase(const Key& key) {
        Slot* slot = Locate(key);
        if (!slot)
            return;
        size_t hole = static_cast<size_t>(slot - slots.data());
        for (size_t at = Next(hole); slots[at].value; at = Next(at)) {
            size_t home = Home(slots[at].key);
            // The entry may move into the hole when its home is not in (hole, at].
            if ((at > hole) ? (home <= hole || home > at) : (home <= hole && home > at)) {
                slots[hole] = slots[at];
                hole = at;
            }
        }
        slots[hole] = Slot{};
        --count;
    }

    void Clear() {
        slots.clear();
        count = 0;
    }
    size_t Size() const { return count; }

private:
    struct Slot {
        Key key{};
        Value* value = nullptr;
    };

    size_t Home(const Key& key) const {
        // Fibonacci hashing spreads sequential ids and aligned pointers alike.
        uint64_t h = static_cast<uint64_t>(std::hash<Key>{}(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (slots.size() - 1);
    }
    size_t Next(size_t at) const { return (at + 1) & (slots.size() - 1); }

    Slot* Locate(const Key& key) {
        if (slots.empty())
            return nullptr;
        for (size_t at = Home(key);; at = Next(at)) {
            if (!slots[at].value)
                return nullptr;
            if (slots[at].key == key)
                return &slots[at];
        }
    }

    void Grow() {
        std::vector<Slot> old;
        old.swap(slots);
        slots.resize(old.empty() ? 64 : old.size() * 2);
        count = 0;
        for (const Slot& slot : old)
            if (slot.value)
                Insert(slot.key, slot.value);
    }

    std::vector<Slot> slots;
    size_t count = 0;
};

}  // namespace voip
