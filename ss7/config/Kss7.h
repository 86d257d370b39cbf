#pragma once
// The ss7 configuration section (ss7.yaml): level-2 links, point codes,
// level-3 link sets and routes, ISUP circuit groups and ISUP timers.

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KReloadable.h"
#include "ROzozi/kstring.h"
#include "ss7/config/KSs7Timers.h"

namespace config {

// The failure of a configuration check.
using KReloadableException = KTemplateException<KReloadable>;

struct KMtp2Link {
    rozozi::kstring Address = "127.0.0.1";
    uint32_t Device = 0;
    uint32_t Link = 0;
    uint32_t timeslot = 16;  // the signalling channel of every link
    bool Passive = false;
    uint32_t LssuLength = 2;
    bool Test = false;
    rozozi::kstring TestRemoteName;
    // Indexed by Mtp2TimerWord, in ms; the T4 word is never read or used.
    std::array<uint32_t, kMtp2TimerWords> timers = Defaults();

    static constexpr std::array<uint32_t, kMtp2TimerWords> Defaults() {
        std::array<uint32_t, kMtp2TimerWords> values{};
        for (const KTimerRow& row : kMtp2TimerTable)
            values[row.id] = row.def;
        return values;
    }
    // A reload keeps what compares equal to what it was built from.
    bool operator==(const KMtp2Link&) const = default;
};

struct KPointCode {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    // A reload keeps what compares equal to what it was built from.
    bool operator==(const KPointCode&) const = default;
};

struct KMtp3Link {
    rozozi::kstring Mtp2;
    uint32_t Slc = 0;
    uint32_t Q707T1 = TimerDefault(kMtp3TimerTable, kQ707T1);
    uint32_t Q707T2 = TimerDefault(kMtp3TimerTable, kQ707T2);
    uint32_t Q704T17 = TimerDefault(kMtp3TimerTable, kQ704T17);
    // A reload keeps what compares equal to what it was built from.
    bool operator==(const KMtp3Link&) const = default;
};

struct KLinkset {
    rozozi::kstring Origin;
    rozozi::kstring Adjacent;
    uint32_t NetworkIndicator = 2;
    std::map<rozozi::kstring, KMtp3Link> Links;
    // A reload keeps what compares equal to what it was built from.
    bool operator==(const KLinkset&) const = default;
};

struct KRoute {
    rozozi::kstring PointCode;
    std::vector<rozozi::kstring> LinkSets;
    // A reload keeps what compares equal to what it was built from.
    bool operator==(const KRoute&) const = default;
};

struct KCircuitGroup {
    rozozi::kstring Origin;
    rozozi::kstring Destination;
    rozozi::kstring Address;
    uint32_t Device = 0;
    uint32_t Link = 0;
    uint32_t BaseCIC = 0;
    bool Passive = false;
    uint32_t TimeslotMap = 0;
    // A reload keeps what compares equal to what it was built from.
    bool operator==(const KCircuitGroup&) const = default;
};

struct KIsupTimers {
    static constexpr size_t Count = isup_timer_count;
    // The keys in record order, and their defaults in ms (kIsupTimerTable).
    static constexpr std::array<const char*, Count> Keys = [] {
        std::array<const char*, Count> keys{};
        for (size_t i = 0; i < Count; ++i)
            keys[i] = kIsupTimerTable[i].key;
        return keys;
    }();
    static constexpr std::array<uint32_t, Count> Defaults = [] {
        std::array<uint32_t, Count> values{};
        for (size_t i = 0; i < Count; ++i)
            values[i] = kIsupTimerTable[i].def;
        return values;
    }();
    std::array<uint32_t, Count> values = Defaults;
};

struct KIsup {
    std::map<rozozi::kstring, KCircuitGroup> CircuitGroups;
    KIsupTimers Timers;
};

enum MTP2TestResult { kTestNotStarted = 0, kTestNotCompleted = 1, kTestSuccess = 2, kTestFail = 3 };

// The values of the section, read and applied as a whole.
struct KSs7Values {
    std::map<rozozi::kstring, KMtp2Link> Mtp2;
    std::map<rozozi::kstring, KPointCode> PointCodes;
    rozozi::kstring SignalingPointType;
    std::map<rozozi::kstring, KLinkset> LinkSets;
    std::map<rozozi::kstring, KRoute> Routes;
    KIsup Isup;
};

// The section: the document "ss7" of ss7.yaml. It registers with the
// process's reloader, which loads a fresh clone first and this object only
// when the clone passed every check; readers hold Mutex() while they look.
class Kss7 : public KReloadable, public KSs7Values {
public:
    // An empty directory is the folder config of the work directory.
    explicit Kss7(const rozozi::kstring& directory = "");
    ~Kss7() override = default;

    // Loads the value of the "ss7" document; raises KReloadableException on
    // a failed check and YAML errors on a malformed required value. A key
    // that is absent keeps what the section held.
    void LoadConfig(const YAML::Node& node) override;
    // A fresh, empty section for validating a document before it is applied.
    std::unique_ptr<KReloadable> CloneForValidation() override;

    // The process-wide section, created and loaded from ss7.yaml on first
    // use (config::KConfig<Kss7, 0>).
    static Kss7& Instance();
    std::mutex& Mutex() const { return mutex; }

private:
    using Values = KSs7Values;
    static void LoadMtp3(const YAML::Node& node, Values& values);
    static void LoadIsup(const YAML::Node& node, Values& values);
    static void CheckDuplicateCics(const KIsup& isup);
    Values Snapshot() const;
    void Apply(Values&& values);

    mutable std::mutex mutex;
};

void operator>>(const YAML::Node& node, KMtp2Link& link);
void operator>>(const YAML::Node& node, KIsup& isup);
void operator>>(const YAML::Node& node, KIsupTimers& timers);
void operator>>(const YAML::Node& node, KPointCode& pointCode);
void operator>>(const YAML::Node& node, KMtp3Link& link);
void operator>>(const YAML::Node& node, KLinkset& set);
void operator>>(const YAML::Node& node, KRoute& route);
void operator>>(const YAML::Node& node, KCircuitGroup& group);

}  // namespace config

const char* ToString(config::MTP2TestResult result);
