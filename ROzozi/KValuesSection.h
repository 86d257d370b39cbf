#pragma once
// A section whose values form one record, published whole by every load: a
// reader takes the record in force and keeps it for as long as it looks at
// it, so it never sees half of a reload and a reload never frees what it
// reads.

#include <memory>
#include <utility>
#include <variant>

#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"
#include "ROzozi/KSnapshot.h"
#include "ROzozi/kstring.h"

namespace config {

template <typename Values>
class KValuesSection : public KReloadable {
public:
    using KReloadable::KReloadable;

    std::shared_ptr<const Values> Get() const { return values.Get(); }

protected:
    // Reads a new record that starts from the one in force (so that keys
    // whose absence keeps the current value keep it) and publishes it.
    template <typename Read>
    void Update(Read read) {
        Values next = *values.Get();
        read(next);
        values.Set(std::make_shared<const Values>(std::move(next)));
    }

private:
    KSnapshot<Values> values;
};

// One plain key of a section's record: its name and its field.
template <typename Values>
struct KValueKey {
    const char* name;
    std::variant<uint32_t Values::*, bool Values::*, rozozi::kstring Values::*> field;
};

// Reads the keys in table order, each with the default that a new record holds.
template <typename Values, size_t N>
void LoadValueKeys(YAML::Node const& node, Values& values, const KValueKey<Values> (&keys)[N],
                   bool required = true) {
    // On the heap: the optimiser's bounds check takes a member pointer into
    // a local record for an index into an array of one.
    const auto def = std::make_unique<const Values>();
    for (const KValueKey<Values>& key : keys)
        std::visit([&](auto field) { Load(node, key.name, values.*field, (*def).*field, required); },
                   key.field);
}

}  // namespace config
