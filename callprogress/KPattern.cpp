/*
 * Turns the YAML nodes of the pattern files into tones and patterns. The pattern reader takes the
 * name first, so that later log lines can give it, then the state and classification words, which
 * the setters look up in two fixed tables, and the tone list last. An unreadable tone range is
 * logged and tolerated, while an unknown word or an empty tone list ends in an exception.
 */
#include "callprogress/KPattern.h"

#include <yaml-cpp/yaml.h>

#include <iterator>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"

namespace {

const struct {
    ZARUAnalyticsState state;
    const char* word;
} kStates[] = {{kzasIdle, "Idle"},
               {kzasRinging, "Ringing"},
               {kzasConnected, "Connected"},
               {kzasAny, "Any"}};

// A missing or empty Classification gives kzacNone. Enumerators without a row, such as kzacSilence
// or kzacAnsweringMachine, cannot be named by a pattern file.
const struct {
    ZARUAnalyticsClassification classification;
    const char* word;
} kClassifications[] = {
    {kzacNone, ""},
    {kzacVoiceMail, "Voice Mail"},
    {kzacInterceptionAnnouncement, "Interception Announcement"},
    {kzacForwardAnnouncement, "Forward Announcement"},
    {kzacPortabilityIdentification, "Portability Identification"},
    {kzacRingbackSignal, "Ringback Signal"},
    {kzacHuman, "Human"},
    {kzacFax, "Fax"},
};

[[noreturn]] void Invalid(const rozozi::kstring& text, const char* field) {
    throw KTemplateException<config::KReloadable>("Invalid value (%s) in \"%s\" field.",
                                                  text.c_str(), field);
}

// A key that must be there: a missing or unconvertible value throws the
// YAML library's exception, with the position it knows.
template <typename T>
T Required(const YAML::Node& node, const char* key) {
    return node[key].as<T>();
}

int Line(const YAML::Exception& e) {
    return e.mark.line + 1;
}
int Column(const YAML::Exception& e) {
    return e.mark.column + 1;
}

}  // namespace

KPattern::KPattern(const rozozi::kstring& name, const std::vector<KPatternTone>& tones,
                   ZARUAnalyticsState state, ZARUAnalyticsClassification classification)
    : name(name), state(state), classification(classification), tones(tones) {}

// The match is exact, case included; on failure the old state stays, because Invalid throws.
void KPattern::setState(const rozozi::kstring& text) {
    for (const auto& row : kStates)
        if (text == row.word) {
            state = row.state;
            return;
        }
    Invalid(text, "State");
}

void KPattern::setClassification(const rozozi::kstring& text) {
    for (const auto& row : kClassifications)
        if (text == row.word) {
            classification = row.classification;
            return;
        }
    Invalid(text, "Classification");
}

void operator>>(const YAML::Node& node, KPatternTone& tone) {
    rozozi::kstring text;
    config::Load(node, "Tone", text);
    tone.setTone(text);
    bool complete = false;
    try {
        // Min is stored before Max is tried. If Max then fails, maximum keeps its 0 and a received
        // tone of positive duration scores 0 / duration = 0.
        tone.minimum = Required<unsigned>(node, "Min");
        tone.maximum = Required<unsigned>(node, "Max");
        // Guards the range check below: the default range, 2147483647 to 0, would otherwise throw
        // for a tone that is meant to be tolerated.
        complete = true;
    } catch (const YAML::Exception& e) {
        config::KConfLog::ConfigLog().Error("Could not read Tone %s (lin=%d,col=%d)", text.c_str(),
                                            Line(e), Column(e));
    }
    // A tone whose range could not be read is left unmatchable, not refused.
    if (complete && tone.maximum < tone.minimum)
        throw KTemplateException<config::KReloadable>(
            "Minimum duration (%i) should be lower than maximum (%i) in \"Tone\" field.",
            static_cast<int>(tone.minimum), static_cast<int>(tone.maximum));
}

void operator>>(const YAML::Node& node, KPattern& pattern) {
    config::Load(node, "Name", pattern.name, "", true);
    rozozi::kstring state, classification;
    try {
        // A missing State is logged here with its position, then refused all the same: the text
        // stays empty and setState has no row for it.
        state = Required<std::string>(node, "State");
        config::Load(node, "Classification", classification, "", true);
    } catch (const YAML::Exception& e) {
        config::KConfLog::ConfigLog().Error("Could not read Pattern %s (lin=%d,col=%d)",
                                            pattern.name.c_str(), Line(e), Column(e));
    }
    pattern.setState(state);
    pattern.setClassification(classification);
    config::LoadList(node, "Pattern", pattern.tones, false);
    // KPatternRecognizer indexes the first tone and takes the last one without checking, so each
    // pattern needs at least one.
    if (pattern.tones.empty())
        throw KTemplateException<config::KReloadable>("Invalid pattern \"%s\" has no tone.",
                                                      pattern.name.c_str());
}
