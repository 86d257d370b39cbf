/*
 * Turns the CallProgress document into one set of values: timers taken from their keys, the list
 * of cadences, and two times worked out from the longest on and off times in that list. LoadConfig
 * checks the version first, then passes the same values to LoadCadences, which parses each entry
 * and lets MaxValues gather the maxima.
 */
#include "callprogress/Config/CallProgressConfig.h"

#include <algorithm>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"

namespace config {

namespace {
// Silence after the longest off time of a cadence, and its floor, that counts as an answer.
constexpr uint32_t kAnswerSilenceMargin = 2000;
constexpr uint32_t kMinAnswerSilence = 3000;
// A tone longer than the longest on time by this much is continuous.
constexpr uint32_t kContinuousToneMargin = 1000;
}  // namespace

CallProgressConfig::CallProgressConfig()
    : KValuesSection("system", "CallProgress", kcrMandatory, "") {}

// Both maxima carry over from one cadence to the next, so the caller starts them at 0. Times of
// 400, 200, 0 raise onMax to 400 and offMax to 200; the ending 0 changes neither.
void CallProgressConfig::MaxValues(const KCadence& cadence, unsigned& onMax, unsigned& offMax) {
    for (size_t i = 0; i < cadence.times.size(); ++i) {
        unsigned& max = i % 2 == 0 ? onMax : offMax;
        max = std::max<unsigned>(max, cadence.times[i]);
    }
}

void CallProgressConfig::LoadCadences(YAML::Node const& node, KCallProgressValues& v) {
    YAML::Node list;
    if (!rozozi::KYamlNode::Find(node, "Cadences", list))
        throw YAML::KeyNotFound(MarkOf(node), std::string("Cadences"));
    v.cadences.clear();
    unsigned onMax = 0, offMax = 0;
    // A scalar or empty value holds no cadence; a mapping is refused.
    const bool any = detail::HasElements(list);
    for (const YAML::Node& item : any ? list : YAML::Node(YAML::NodeType::Sequence)) {
        if (!item.IsMap())
            throw YAML::RepresentationException(MarkOf(item), "a mapping of cadences was expected");
        for (const auto& entry : item) {
            KCadence cadence;
            rozozi::kstring key;
            ReadElement(entry.first, key);
            if (key.empty())
                throw YAML::InvalidScalar(MarkOf(entry.first));
            // Set before the entry is parsed, because the messages of that parsing quote the
            // letter. Only the first character of the key counts.
            cadence.letter = key[0];
            entry.second >> cadence;
            MaxValues(cadence, onMax, offMax);
            v.cadences.push_back(std::move(cadence));
        }
    }
    // Cadences of 1000 on, 4000 off and 400 on, 200 off give 1000 + 1000 = 2000 here and 4000 +
    // 2000 = 6000 for the silence below. Without cadences the results are 1000 and 5000.
    v.DialTimeForContinuousTone = onMax + kContinuousToneMargin;
    bool silenceAsAnswer = true;
    Load(node, "DetectSilenceAsAnswer", silenceAsAnswer, true, true);
    v.SilenceTimeForConnection =
        silenceAsAnswer ? std::max(offMax, kMinAnswerSilence) + kAnswerSilenceMargin : 0;
}

void CallProgressConfig::LoadConfig(YAML::Node const& node) {
    using V = KCallProgressValues;
    static const KValueKey<V> times[] = {
        {"AnswerTimeout", &V::AnswerTimeout},
        {"VoiceAnswerThreshold", &V::VoiceAnswerThreshold},
        {"SilenceTimeToDisconnect", &V::SilenceTimeToDisconnect},
        {"TimeForAutomaticSeizeSuccess", &V::TimeForAutomaticSeizeSuccess},
        {"BlindTimeAfterFlash", &V::BlindTimeAfterFlash},
    };
    Update([&](V& v) {
        Load(node, "Version", v.version, SupportedVersion, true);
        // Stops a document of another version before its timers and cadences are read.
        if (v.version != SupportedVersion)
            throw KTemplateException<KReloadable>(
                "Call Progress configuration version (%d) not supported", v.version);
        LoadValueKeys(node, v, times);
        LoadCadences(node, v);
        Load(node, "DedicatedLine", v.DedicatedLine, false, false);
    });
}

std::unique_ptr<KReloadable> CallProgressConfig::CloneForValidation() {
    return std::make_unique<CallProgressConfig>();
}

void CallProgressConfig::Clear() {
    Update([](KCallProgressValues& v) { v.cadences.clear(); });
}

}  // namespace config
