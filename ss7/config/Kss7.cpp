#include "ss7/config/Kss7.h"

#include <set>

#include "ROzozi/KHostSystem.h"
#include "ss7/config/KSs7YamlReader.h"

namespace config {

const std::array<const char*, KIsupTimers::Count> KIsupTimers::Keys = {
    "T1",  "T5",  "T6",  "T7",  "T8",  "T9",  "T12", "T13", "T14",
    "T15", "T16", "T17", "T18", "T19", "T20", "T21", "T22", "T23",
    "T24", "T25", "T26", "T27", "T28", "T34", "T36", "T37", "T38"};

const std::array<uint32_t, KIsupTimers::Count> KIsupTimers::Defaults = {
    45000,  600000, 35000,  25000,  13000,  120000, 45000,  600000, 45000,
    600000, 45000,  600000, 45000,  600000, 45000,  600000, 45000,  600000,
    1500,   5000,   120000, 240000, 10000,  3000,   13000,  3000,   120000};

namespace {

using R = KSs7YamlReader;

struct TimerKey {
    const char* key;
    Mtp2TimerWord word;
    bool required;
};

// The Timers keys of a level-2 link; TransmissionInterval is optional.
constexpr TimerKey kMtp2TimerKeys[] = {
    {"T1", kT1, true},
    {"T2", kT2, true},
    {"T3", kT3, true},
    {"T5", kT5, true},
    {"T6", kT6, true},
    {"T7", kT7, true},
    {"ProvingEmergency", kProvingEmergency, true},
    {"ProvingNormal", kProvingNormal, true},
    {"TransmissionInterval", kTransmissionInterval, false},
};

void ReadPointCode(const YAML::Node& node, const rozozi::kstring&, KPointCode& pc) {
    uint32_t* parts[] = {&pc.first, &pc.second, &pc.third};
    for (size_t i = 0; i < 3; ++i) {
        YAML::Node item = node.IsSequence() ? node[i] : YAML::Node();
        if (!item)
            throw YAML::KeyNotFound(node.Mark(), std::to_string(i));
        if (!item.IsScalar() || !R::ToNumber(item.Scalar(), *parts[i]))
            throw YAML::InvalidScalar(item.Mark());
    }
}

void ReadMtp3Link(const YAML::Node& node, const rozozi::kstring&, KMtp3Link& link) {
    R::Load(node, "Mtp2", link.Mtp2);
    R::Load(node, "Slc", link.Slc);
    YAML::Node timers = R::Child(node, "Timers");
    if (!timers) {
        R::LogNoDefault(node, "Timers");
        return;
    }
    R::Load(timers, "Q707T1", link.Q707T1, 4000);
    R::Load(timers, "Q707T2", link.Q707T2, 30000);
    R::Load(timers, "Q704T17", link.Q704T17, 800);
}

void ReadLinkset(const YAML::Node& node, const rozozi::kstring&, KLinkset& set) {
    R::Load(node, "NetworkIndicator", set.NetworkIndicator, 2);
    R::Load(node, "Origin", set.Origin);
    R::Load(node, "Adjacent", set.Adjacent);
    R::LoadMap(node, "Links", set.Links, ReadMtp3Link);
}

void ReadRoute(const YAML::Node& node, const rozozi::kstring&, KRoute& route) {
    R::Load(node, "PointCode", route.PointCode);
    R::LoadList(node, "LinkSets", route.LinkSets);
}

void ReadCircuitGroup(const YAML::Node& node, const rozozi::kstring&, KCircuitGroup& group) {
    R::Load(node, "Origin", group.Origin);
    R::Load(node, "Destination", group.Destination);
    R::Load(node, "Address", group.Address);
    R::Load(node, "Device", group.Device);
    R::Load(node, "Link", group.Link);
    R::Load(node, "BaseCIC", group.BaseCIC);
    R::Load(node, "Passive", group.Passive, false);
    rozozi::kstring map = "0";
    R::Load(node, "TimeslotMap", map, "0");
    group.TimeslotMap = R::NumberOrZero(map);
    if (group.TimeslotMap & ((1u << 0) | (1u << 16)))
        throw KReloadableException(
            "Invalid value for TimeslotMap (0x%X), timeslot 0 or 16 cannot be set",
            group.TimeslotMap);
    if (group.BaseCIC == 0 || (group.BaseCIC - 1) % 32 != 0)
        throw KReloadableException(
            "Invalid value for BaseCIC (%d), should be (32*n) + 1 for an integer 'n'",
            int(group.BaseCIC));
}

void ReadMtp2Link(const YAML::Node& node, const rozozi::kstring&, KMtp2Link& link) {
    node >> link;
}

}  // namespace

void operator>>(const YAML::Node& node, KMtp2Link& link) {
    R::Load(node, "Address", link.Address, "127.0.0.1");
    R::Load(node, "Device", link.Device);
    R::Load(node, "Link", link.Link);
    link.timeslot = 16;
    R::Load(node, "Passive", link.Passive, false);
    R::Load(node, "LssuLength", link.LssuLength, 2);
    R::Load(node, "Test", link.Test, false, false);
    if (link.Test)
        R::Load(node, "TestRemoteName", link.TestRemoteName, "");
    YAML::Node timers = R::Child(node, "Timers");
    if (!timers) {
        R::LogNoDefault(node, "Timers");
        return;
    }
    const KMtp2Link defaults;
    for (const TimerKey& t : kMtp2TimerKeys)
        R::Load(timers, t.key, link.timers[t.word], defaults.timers[t.word], t.required);
}

void operator>>(const YAML::Node& node, KIsupTimers& timers) {
    for (size_t i = 0; i < KIsupTimers::Count; ++i)
        R::Load(node, KIsupTimers::Keys[i], timers.values[i], KIsupTimers::Defaults[i]);
}

void operator>>(const YAML::Node& node, KIsup& isup) {
    R::LoadMap(node, "CircuitGroups", isup.CircuitGroups, ReadCircuitGroup);
    YAML::Node timers = R::Child(node, "Timers");
    if (timers)
        timers >> isup.Timers;
    else
        R::LogNoDefault(node, "Timers");
}

void Kss7::LoadConfig(const YAML::Node& node) {
    R::LoadMap(node, "Mtp2", Mtp2, ReadMtp2Link);
    R::LoadMap(node, "PointCodes", PointCodes, ReadPointCode);
    LoadMtp3(node);
    LoadIsup(node);
}

void Kss7::LoadMtp3(const YAML::Node& node) {
    YAML::Node mtp3 = R::Child(node, "Mtp3");
    if (!mtp3) {
        R::LogNoDefault(node, "Mtp3");
        return;
    }
    R::Load(mtp3, "SignalingPointType", SignalingPointType, "SP");
    R::LoadMap(mtp3, "LinkSets", LinkSets, ReadLinkset);
    R::LoadMap(mtp3, "Routes", Routes, ReadRoute);
}

void Kss7::LoadIsup(const YAML::Node& node) {
    YAML::Node isup = R::Child(node, "Isup");
    if (!isup) {
        R::LogNoDefault(node, "Isup");
        return;
    }
    isup >> Isup;
    CheckDuplicateCics();
}

void Kss7::CheckDuplicateCics() const {
    std::map<std::string, std::set<uint32_t>> seen;
    for (const auto& [name, group] : Isup.CircuitGroups) {
        rozozi::fstring pair("%s -> %s", group.Origin.c_str(), group.Destination.c_str());
        if (!seen[pair].insert(group.BaseCIC).second)
            throw KReloadableException("CircuitGroup: %s - Invalid BaseCIC (%d), duplicaded CICs.",
                                       name.c_str(), int(group.BaseCIC));
    }
}

void Kss7::LoadFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex);
    LoadFileLocked(path);
}

void Kss7::LoadOnce(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex);
    if (loadedOnce)
        return;
    loadedOnce = true;
    LoadFileLocked(path);
}

void Kss7::LoadFileLocked(const std::string& path) {
    YAML::Node document = KSs7YamlReader::LoadDocument(path, "ss7");
    std::unique_ptr<Kss7> clone(CloneForValidation());
    clone->LoadConfig(document);
    clone->AdditionalValidations();
    LoadConfig(document);
}

Kss7& Kss7::Instance() {
    static Kss7* instance = new Kss7();
    return *instance;
}

std::string Kss7::DefaultPath() {
    return std::string(KHostSystem::GetWorkDirectory()) + "config/ss7.yaml";
}

}  // namespace config

const char* ToString(config::MTP2TestResult result) {
    static const char* const kNames[] = {"Not Started", "Not Completed Yet", "Success", "Fail"};
    unsigned index = static_cast<unsigned>(result);
    return index < 4 ? kNames[index] : "ERROR!!!";
}
