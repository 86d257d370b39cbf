#include "VX9/Config/KDSPDetectionProfile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "ROzozi/KConfigLoad.h"

namespace {

using P = KDSPDetectionProfile;
using D = KDSPProfileDefaults;

// What the DSP receives of a setting.
enum KDspForm {
    kdfLinearPower,  // dBm0 as a linear power
    kdfPowerRatio,   // dB as a linear power ratio
    kdfPercent,      // a percentage as a fraction
    kdfFloat,        // the number as a float
    kdfSame,         // the value as it is
};

template <typename T>
struct KProfileField {
    const char* key;
    T P::*member;
    T def;
    KDspForm form;
    size_t offset;  // in the DSP-ready form
};
using KAnyField =
    std::variant<KProfileField<int32_t>, KProfileField<uint32_t>, KProfileField<float>>;
using KInt = KProfileField<int32_t>;
using KUnsigned = KProfileField<uint32_t>;
using KFloat = KProfileField<float>;

// Document keys in reading order, with their defaults and their place in the
// DSP-ready form.
const KAnyField kFields[] = {
    KInt{"DtmfMaxPower", &P::DtmfMaxPower, D::DtmfMaxPower, kdfLinearPower, 0},
    KInt{"DtmfMinPower", &P::DtmfMinPower, D::DtmfMinPower, kdfLinearPower, 4},
    KInt{"DialToneMaxPower", &P::DialToneMaxPower, D::DialToneMaxPower, kdfLinearPower, 8},
    KInt{"DialToneMinPower", &P::DialToneMinPower, D::DialToneMinPower, kdfLinearPower, 12},
    KInt{"t600HzMaxPower", &P::t600HzMaxPower, D::t600HzMaxPower, kdfLinearPower, 16},
    KInt{"t600HzMinPower", &P::t600HzMinPower, D::t600HzMinPower, kdfLinearPower, 20},
    KInt{"t1000HzMaxPower", &P::t1000HzMaxPower, D::t1000HzMaxPower, kdfLinearPower, 24},
    KInt{"t1000HzMinPower", &P::t1000HzMinPower, D::t1000HzMinPower, kdfLinearPower, 28},
    KInt{"t1100HzMaxPower", &P::t1100HzMaxPower, D::t1100HzMaxPower, kdfLinearPower, 32},
    KInt{"t1100HzMinPower", &P::t1100HzMinPower, D::t1100HzMinPower, kdfLinearPower, 36},
    KInt{"t2100HzMaxPower", &P::t2100HzMaxPower, D::t2100HzMaxPower, kdfLinearPower, 40},
    KInt{"t2100HzMinPower", &P::t2100HzMinPower, D::t2100HzMinPower, kdfLinearPower, 44},
    KInt{"DualToneMaxPower", &P::DualToneMaxPower, D::DualToneMaxPower, kdfLinearPower, 48},
    KInt{"DualToneMinPower", &P::DualToneMinPower, D::DualToneMinPower, kdfLinearPower, 52},
    KInt{"SilenceMaxPower", &P::SilenceMaxPower, D::SilenceMaxPower, kdfLinearPower, 56},
    KFloat{"DtmfTolerance", &P::DtmfTolerance, D::DtmfTolerance, kdfPercent, 60},
    KInt{"DtmfMaxTwist", &P::DtmfMaxTwist, D::DtmfMaxTwist, kdfPowerRatio, 64},
    KFloat{"DtmfMaxHarmonicDist", &P::DtmfMaxHarmonicDist, D::DtmfMaxHarmonicDist, kdfSame, 68},
    KFloat{"DialToneMaxHarmonicDist", &P::DialToneMaxHarmonicDist, D::DialToneMaxHarmonicDist,
           kdfSame, 72},
    KUnsigned{"DialToneMinFreq", &P::DialToneMinFreq, D::DialToneMinFreq, kdfFloat, 76},
    KUnsigned{"DialToneMaxFreq", &P::DialToneMaxFreq, D::DialToneMaxFreq, kdfFloat, 80},
    KFloat{"t600HzTolerance", &P::t600HzTolerance, D::t600HzTolerance, kdfPercent, 84},
    KFloat{"t1000HzTolerance", &P::t1000HzTolerance, D::t1000HzTolerance, kdfPercent, 88},
    KFloat{"t1100HzTolerance", &P::t1100HzTolerance, D::t1100HzTolerance, kdfPercent, 92},
    KFloat{"t2100HzTolerance", &P::t2100HzTolerance, D::t2100HzTolerance, kdfPercent, 96},
    KFloat{"DualToneTolerance", &P::DualToneTolerance, D::DualToneTolerance, kdfPercent, 100},
    KInt{"AgcMaxGain", &P::AgcMaxGain, D::AgcMaxGain, kdfFloat, 104},
    KUnsigned{"DtmfSuppressionTime", &P::DtmfSuppressionTime, D::DtmfSuppressionTime, kdfSame, 108},
    KUnsigned{"DtmfValidationTime", &P::DtmfValidationTime, D::DtmfValidationTime, kdfSame, 112},
    KUnsigned{"DialToneValidationTime", &P::DialToneValidationTime, D::DialToneValidationTime,
              kdfSame, 116},
    KUnsigned{"t600HzValidationTime", &P::t600HzValidationTime, D::t600HzValidationTime, kdfSame,
              120},
    KUnsigned{"t1000HzValidationTime", &P::t1000HzValidationTime, D::t1000HzValidationTime, kdfSame,
              124},
    KUnsigned{"t1100HzValidationTime", &P::t1100HzValidationTime, D::t1100HzValidationTime, kdfSame,
              128},
    KUnsigned{"t2100HzValidationTime", &P::t2100HzValidationTime, D::t2100HzValidationTime, kdfSame,
              132},
    KUnsigned{"DualToneValidationTime", &P::DualToneValidationTime, D::DualToneValidationTime,
              kdfSame, 136},
    KUnsigned{"SilenceValidationTime", &P::SilenceValidationTime, D::SilenceValidationTime, kdfSame,
              140},
    KUnsigned{"VoiceValidationTime", &P::VoiceValidationTime, D::VoiceValidationTime, kdfSame, 144},
    KUnsigned{"MfcValidationTime", &P::MfcValidationTime, D::MfcValidationTime, kdfSame, 152},
};

// The validation times of the detectors, DTMF to voice.
constexpr size_t kFirstValidationOffset = 112;
constexpr size_t kLastValidationOffset = 144;
constexpr uint32_t kValidationMargin = 20;  // ms

template <typename Visit>
void ForEachField(Visit visit) {
    for (const KAnyField& field : kFields)
        std::visit(visit, field);
}

float ToDsp(KDspForm form, int32_t value) {
    switch (form) {
        case kdfLinearPower:
            return config::detail::dbm0ToFloat(value);
        case kdfPowerRatio:
            return config::detail::dbToFloat(value);
        default:
            return static_cast<float>(value);
    }
}
float ToDsp(KDspForm, uint32_t value) {
    return static_cast<float>(value);
}
float ToDsp(KDspForm form, float value) {
    return form == kdfPercent ? value / 100.0f : value;
}

template <typename T>
void Encode(const KProfileField<T>& field, T value, KDSPDetectionParams& params) {
    if constexpr (std::is_same_v<T, uint32_t>) {
        if (field.form == kdfSame) {
            params.PutWord(field.offset, value);
            return;
        }
    }
    params.PutFloat(field.offset, ToDsp(field.form, value));
}

// A profile that keeps its earlier settings, or a new one.
KDSPDetectionProfile Existing(const config::KDSPDetectionProfiles::KProfileMap& map,
                              const rozozi::kstring& name) {
    const auto it = map.find(name);
    return it == map.end() ? KDSPDetectionProfile() : *it->second;
}

void Store(config::KDSPDetectionProfiles::KProfileMap& map, const rozozi::kstring& name,
           KDSPDetectionProfile profile) {
    map[name] = std::make_shared<const KDSPDetectionProfile>(std::move(profile));
}

// GSM lines carry DTMF louder and with more distortion than fixed lines.
void SetGsmDefaults(KDSPDetectionProfile& profile) {
    profile.DtmfMaxPower = 60;
    profile.DtmfMinPower = -25;
    profile.DualToneMaxPower = -42;
    profile.DualToneMinPower = -36;
    profile.DtmfMaxHarmonicDist = 0.5f;
    profile.DialToneMaxHarmonicDist = 0.5f;
    profile.DtmfSuppressionTime = 25;
}

void SetFxoDefaults(KDSPDetectionProfile& profile) {
    profile.SilenceMaxPower = -42;
}

}  // namespace

KDSPDetectionProfile::KDSPDetectionProfile() {
    ForEachField([this](const auto& field) { this->*field.member = field.def; });
}

namespace {
// Every setting takes the document's value or the base's.
void ReadOver(YAML::Node const& node, KDSPDetectionProfile& profile,
              const KDSPDetectionProfile& base) {
    ForEachField([&](const auto& field) {
        config::Load(node, field.key, profile.*field.member, base.*field.member, true);
    });
}

// What a document entry of that name starts from: the built-in GSM and FXO
// profiles keep their own values for the keys the entry leaves out.
KDSPDetectionProfile BaseOf(const rozozi::kstring& name) {
    KDSPDetectionProfile base;
    if (name == KDSPDetectionProfile::GSMDefaultProfile)
        SetGsmDefaults(base);
    else if (name == KDSPDetectionProfile::FXODefaultProfile)
        SetFxoDefaults(base);
    return base;
}
}  // namespace

void operator>>(YAML::Node const& node, KDSPDetectionProfile& profile) {
    ReadOver(node, profile, KDSPDetectionProfile());
}

void KDSPDetectionParams::PutWord(size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void KDSPDetectionParams::PutFloat(size_t offset, float value) {
    PutWord(offset, std::bit_cast<uint32_t>(value));
}

uint32_t KDSPDetectionParams::WordAt(size_t offset) const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    return value;
}

float KDSPDetectionParams::FloatAt(size_t offset) const {
    return std::bit_cast<float>(WordAt(offset));
}

namespace config {

template <>
void KDSPDetectionProfiles::LoadConfig(YAML::Node const& node) {
    // Profiles left out of the document keep their last settings.
    auto next = std::make_shared<KProfileMap>(*GetProfiles());
    if (next->find(P::DefaultProfile) == next->end())
        Store(*next, P::DefaultProfile, KDSPDetectionProfile());
    KDSPDetectionProfile gsm = Existing(*next, P::GSMDefaultProfile);
    SetGsmDefaults(gsm);
    Store(*next, P::GSMDefaultProfile, std::move(gsm));
    KDSPDetectionProfile fxo = Existing(*next, P::FXODefaultProfile);
    SetFxoDefaults(fxo);
    Store(*next, P::FXODefaultProfile, std::move(fxo));
    if (detail::HasElements(node)) {
        for (const YAML::Node& item : node) {
            for (const auto& entry : item) {
                rozozi::kstring name;
                ReadElement(entry.first, name);
                KDSPDetectionProfile profile = Existing(*next, name);
                profile.name = name;
                ReadOver(entry.second, profile, BaseOf(name));
                Store(*next, name, std::move(profile));
            }
        }
    }
    Publish(std::move(next));
}

namespace detail {

float dbm0ToFloat(int value) {
    // The DSP measures against a full-scale square wave: 0 dBm0 lies 3.14 dB
    // below a full-scale sine (G.711), which lies 3.01 dB below that.
    const float exponent = static_cast<float>((value - 6.1503) / 10.0);
    return std::pow(10.0f, exponent);
}

float dbToFloat(int value) {
    const float exponent = static_cast<float>(value / 10.0);
    return std::pow(10.0f, exponent);
}

KDSPDetectionParams fromConfig(KDSPDetectionProfile const& profile) {
    KDSPDetectionParams params;
    ForEachField([&](const auto& field) { Encode(field, profile.*field.member, params); });
    uint32_t longest = 0;
    for (size_t offset = kFirstValidationOffset; offset <= kLastValidationOffset; offset += 4)
        longest = std::max(longest, params.WordAt(offset));
    params.PutWord(KDSPDetectionParams::LongestValidationOffset, longest + kValidationMargin);
    return params;
}

}  // namespace detail

}  // namespace config
