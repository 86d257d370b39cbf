#include "VX9/Config/KChannelGroupProfile.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KTypeName.h"
#include "VX9/Config/KCasPbxProfile.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/Config/KGsmProfile.h"
#include "VX9/Config/KIsdnProfile.h"
#include "VX9/Config/KR2Profile.h"

namespace {

using KPartFactory = std::shared_ptr<KSignalingProfile> (*)();

template <typename T>
std::shared_ptr<KSignalingProfile> Make() {
    return std::make_shared<T>();
}
std::shared_ptr<KSignalingProfile> MakeNull() {
    return KNullProfile::Instance();
}

// One row per Type and SubType; the first matching row wins. No subtypes
// means any SubType.
struct KSignalingRow {
    const char* type;
    std::initializer_list<const char*> subTypes;
    KSignaling signaling;
    KChannelGroupProfile::KPartKind kind;
    KPartFactory make;
};

using P = KChannelGroupProfile;

const KSignalingRow kSignalings[] = {
    {"ISDN", {"PRI Network", "Network"}, ksigISDNNetwork, P::kpkIsdn, Make<KIsdnProfile>},
    {"ISDN", {"PRI Passive", "Passive"}, ksigISDNPassive, P::kpkIsdn, Make<KIsdnProfile>},
    {"ISDN", {}, ksigISDNUser, P::kpkIsdn, Make<KIsdnProfile>},
    {"R2", {"R2 Passive", "Passive"}, ksigOpenR2, P::kpkR2, Make<KR2Profile>},
    {"R2", {"R2 DTMF", "DTMF"}, ksigR2DTMF, P::kpkR2, Make<KR2Profile>},
    {"R2", {}, ksigR2Digital, P::kpkR2, Make<KR2Profile>},
    {"GSM", {}, ksigGSM, P::kpkGsm, Make<KGsmProfile>},
    {"CAS PBX", {"EL7"}, ksigCASEL7, P::kpkCasPbx, Make<KCasPbxProfile>},
    {"CAS PBX", {"LC"}, ksigE1LC, P::kpkCasPbx, Make<KCasPbxProfile>},
    {"CAS PBX", {}, ksigLineSide, P::kpkCasPbx, Make<KCasPbxProfile>},
    {"CAS", {}, ksigOpenCAS, P::kpkNull, MakeNull},
    {"FXS", {}, ksigAnalogFXS, P::kpkFxs, Make<KFxsProfile>},
    {"FXO", {}, ksigAnalogFXO, P::kpkFxo, Make<KFxoProfile>},
    {"ISUP", {"Passive"}, ksigISUPPassive, P::kpkNull, MakeNull},
    {"ISUP", {}, ksigISUP, P::kpkNull, MakeNull},
    {"CCS", {}, ksigOpenCCS, P::kpkNull, MakeNull},
    {"Disabled", {}, ksigInactive, P::kpkNull, MakeNull},
    {"Deactivated", {}, ksigInactive, P::kpkNull, MakeNull},
};

constexpr const char* kHostRunSubType = "Host";

const KSignalingRow kUnknownType{"", {}, ksigInactive, P::kpkNull, MakeNull};

bool Matches(const KSignalingRow& row, const rozozi::kstring& type,
             const rozozi::kstring& subType) {
    if (type != row.type)
        return false;
    if (row.subTypes.size() == 0)
        return true;
    for (const char* sub : row.subTypes)
        if (subType == sub)
            return true;
    return false;
}

constexpr std::array<const char*, P::kpkCount> kPartKindNames{"Null", "ISDN", "R2", "CAS PBX",
                                                              "GSM",  "FXS",  "FXO"};

}  // namespace

const char* KChannelGroupProfile::GetStringPartKind(uint32_t kind) {
    return kind < kPartKindNames.size() ? kPartKindNames[kind] : "Invalid";
}

void KChannelGroupProfile::WarnWrongConversion(const std::type_info& wanted) const {
    const KSignalingProfile* part = signaling.get();
    config::KConfLog::ConfigLog().Warning(
        "Wrong profile conversion! (%s to %s)",
        part ? rozozi::TypeName(typeid(*part)).c_str() : "nullptr",
        rozozi::TypeName(wanted).c_str());
}

bool KChannelGroupProfile::ReadType(YAML::Node const& node) {
    YAML::Node value;
    const bool found = rozozi::KYamlNode::Find(node, "Type", value);
    if (!found || !value.IsScalar()) {
        // Positions of this line have always been counted from 0.
        const YAML::Mark mark = config::MarkOf(found ? value : node);
        config::KConfLog::ConfigLog().Error(
            "Could not read ChannelGroupProfile:Type (lin=%d,col=%d) loading as Deactivated",
            mark.line, mark.column);
        type = "Deactivated";
        return false;
    }
    config::Load(value, type);
    return true;
}

void operator>>(YAML::Node const& node, KChannelGroupProfile& profile) {
    config::Load(node, "IdentityRequestPosition", profile.identityRequestPosition,
                 KChannelGroupProfile::def::IdentityRequestPosition, false);
    profile.signaling = KNullProfile::Instance();
    profile.partKind = KChannelGroupProfile::kpkNull;
    profile.signalingValue = ksigInactive;
    rozozi::kstring subType;
    if (profile.ReadType(node))
        config::Load(node, "SubType", subType, "", false);
    const KSignalingRow* chosen = &kUnknownType;
    for (const KSignalingRow& row : kSignalings) {
        if (Matches(row, profile.type, subType)) {
            chosen = &row;
            break;
        }
    }
    if (chosen == &kUnknownType)
        config::KConfLog::ConfigLog().Error(
            "Invalid ChannelGroupProfile:Type: %s, loading as Deactivated.", profile.type.c_str());
    std::shared_ptr<KSignalingProfile> part = chosen->make();
    part->LoadFrom(node);
    profile.signaling = std::move(part);
    profile.partKind = chosen->kind;
    profile.signalingValue = chosen->signaling;
    profile.hostRunR2 = chosen->signaling == ksigR2Digital && subType == kHostRunSubType;
}
