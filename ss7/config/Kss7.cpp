#include "ss7/config/Kss7.h"

#include <set>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KYamlNode.h"

namespace config {

namespace {

// Reads the timers of a table from its mapping into the words of a record.
template <size_t N, typename Word>
void LoadTimers(const YAML::Node& node, const std::array<KTimerRow, N>& table, Word word) {
    for (const KTimerRow& row : table)
        LoadTimer(node, row.key, word(row.id), row.def, row.range, row.required);
}

// The map under key, or false with the "no default" line.
bool Child(const YAML::Node& node, const char* key, YAML::Node& child) {
    if (rozozi::KYamlNode::Find(node, key, child))
        return true;
    detail::LogNoDefault(node, key);
    return false;
}

}  // namespace

void operator>>(const YAML::Node& node, KPointCode& pc) {
    uint32_t* parts[] = {&pc.first, &pc.second, &pc.third};
    if (!node.IsSequence() || node.size() < 3)
        throw YAML::KeyNotFound(MarkOf(node), std::to_string(node.IsSequence() ? node.size() : 0));
    for (size_t i = 0; i < 3; ++i)
        ReadElement(node[i], *parts[i]);
}

void operator>>(const YAML::Node& node, KMtp3Link& link) {
    Load(node, "Mtp2", link.Mtp2);
    Load(node, "Slc", link.Slc);
    YAML::Node timers;
    if (!Child(node, "Timers", timers))
        return;
    uint32_t* const words[kMtp3Timers] = {&link.Q707T1, &link.Q707T2, &link.Q704T17};
    LoadTimers(timers, kMtp3TimerTable, [&](uint32_t id) -> uint32_t& { return *words[id]; });
}

void operator>>(const YAML::Node& node, KLinkset& set) {
    Load(node, "NetworkIndicator", set.NetworkIndicator, 2u, true);
    Load(node, "Origin", set.Origin);
    Load(node, "Adjacent", set.Adjacent);
    LoadMap(node, "Links", set.Links);
}

void operator>>(const YAML::Node& node, KRoute& route) {
    Load(node, "PointCode", route.PointCode);
    LoadList(node, "LinkSets", route.LinkSets, false);
}

void operator>>(const YAML::Node& node, KCircuitGroup& group) {
    Load(node, "Origin", group.Origin);
    Load(node, "Destination", group.Destination);
    Load(node, "Address", group.Address);
    Load(node, "Device", group.Device);
    Load(node, "Link", group.Link);
    Load(node, "BaseCIC", group.BaseCIC);
    Load(node, "Passive", group.Passive, false, true);
    // Base taken from the text: 0x notation is allowed.
    Load(node, "TimeslotMap", group.TimeslotMap, 0u, true);
    if (group.TimeslotMap & ((1u << 0) | (1u << 16)))
        throw KReloadableException(
            "Invalid value for TimeslotMap (0x%X), timeslot 0 or 16 cannot be set",
            group.TimeslotMap);
    if (group.BaseCIC == 0 || (group.BaseCIC - 1) % 32 != 0)
        throw KReloadableException(
            "Invalid value for BaseCIC (%d), should be (32*n) + 1 for an integer 'n'",
            int(group.BaseCIC));
    // An ITU CIC has 12 bits on the wire (Q.763 1.2): a group passing 4095
    // would alias circuits of another group (4097 goes out as 1).
    constexpr uint32_t kCircuitsPerGroup = 31, kHighestCic = 4095;
    if (group.BaseCIC > kHighestCic - (kCircuitsPerGroup - 1))
        throw KReloadableException("Invalid value for BaseCIC (%d), CICs above %d cannot be sent",
                                   int(group.BaseCIC), int(kHighestCic));
}

void operator>>(const YAML::Node& node, KMtp2Link& link) {
    Load(node, "Address", link.Address, "127.0.0.1", true);
    Load(node, "Device", link.Device);
    Load(node, "Link", link.Link);
    link.timeslot = 16;
    Load(node, "Passive", link.Passive, false, true);
    Load(node, "LssuLength", link.LssuLength, 2u, true);
    Load(node, "Test", link.Test, false, false);
    if (link.Test)
        Load(node, "TestRemoteName", link.TestRemoteName, "", true);
    YAML::Node timers;
    if (!Child(node, "Timers", timers))
        return;
    LoadTimers(timers, kMtp2TimerTable, [&](uint32_t id) -> uint32_t& { return link.timers[id]; });
}

void operator>>(const YAML::Node& node, KIsupTimers& timers) {
    LoadTimers(node, kIsupTimerTable, [&](uint32_t id) -> uint32_t& { return timers.values[id]; });
}

void operator>>(const YAML::Node& node, KIsup& isup) {
    LoadMap(node, "CircuitGroups", isup.CircuitGroups);
    YAML::Node timers;
    if (Child(node, "Timers", timers))
        timers >> isup.Timers;
}

Kss7::Kss7(const rozozi::kstring& directory) : KReloadable("ss7", "ss7", kcrMandatory, directory) {}

std::unique_ptr<KReloadable> Kss7::CloneForValidation() {
    return std::make_unique<Kss7>(GetDirectory());
}

Kss7::Values Kss7::Snapshot() const {
    std::lock_guard<std::mutex> hold(mutex);
    return static_cast<const KSs7Values&>(*this);
}

void Kss7::Apply(Values&& values) {
    std::lock_guard<std::mutex> hold(mutex);
    static_cast<KSs7Values&>(*this) = std::move(values);
}

void Kss7::LoadConfig(const YAML::Node& node) {
    // Read apart and applied whole, so that a reader never sees a load half
    // done and a failing load changes nothing.
    Values values = Snapshot();
    LoadMap(node, "Mtp2", values.Mtp2);
    LoadMap(node, "PointCodes", values.PointCodes);
    LoadMtp3(node, values);
    LoadIsup(node, values);
    Apply(std::move(values));
}

void Kss7::LoadMtp3(const YAML::Node& node, Values& values) {
    YAML::Node mtp3;
    if (!Child(node, "Mtp3", mtp3))
        return;
    Load(mtp3, "SignalingPointType", values.SignalingPointType, "SP", true);
    LoadMap(mtp3, "LinkSets", values.LinkSets);
    LoadMap(mtp3, "Routes", values.Routes);
}

void Kss7::LoadIsup(const YAML::Node& node, Values& values) {
    YAML::Node isup;
    if (!Child(node, "Isup", isup))
        return;
    isup >> values.Isup;
    CheckDuplicateCics(values.Isup);
}

void Kss7::CheckDuplicateCics(const KIsup& isup) {
    std::map<std::string, std::set<uint32_t>> seen;
    for (const auto& [name, group] : isup.CircuitGroups) {
        rozozi::fstring pair("%s -> %s", group.Origin.c_str(), group.Destination.c_str());
        if (!seen[pair].insert(group.BaseCIC).second)
            throw KReloadableException("CircuitGroup: %s - Invalid BaseCIC (%d), duplicaded CICs.",
                                       name.c_str(), int(group.BaseCIC));
    }
}

Kss7& Kss7::Instance() {
    return *KConfig<Kss7, 0>::instance();
}

}  // namespace config

const char* ToString(config::MTP2TestResult result) {
    static const char* const kNames[] = {"Not Started", "Not Completed Yet", "Success", "Fail"};
    unsigned index = static_cast<unsigned>(result);
    return index < 4 ? kNames[index] : "ERROR!!!";
}
