/*
 * Builds a cadence from its YAML mapping and compares measured durations with it. Parsing expands
 * the pattern by its repetitions, ends it with a 0, brings the tolerance below the shortest time
 * and derives the stage events from the type. Match relies on that tolerance and stops at that 0.
 */
#include "callprogress/Config/KCadence.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <iterator>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"
#include "callprogress/KAnalysisEvents.h"

namespace {

using namespace KAnalysisEvents;

// The events of the dial stages by cadence type; types from 5 on fail the call.
const uint32_t kEventsByType[][KCadence::DialStageCount] = {
    {EV_CALL_FAIL, EV_SEIZE_SUCCESS, EV_CADENCE_RECOGNIZED, EV_CALL_FAIL},
    {EV_CALL_FAIL, EV_CALL_SUCCESS, EV_CALL_SUCCESS, EV_CADENCE_RECOGNIZED},
    {EV_CALL_FAIL, EV_SEIZE_FAIL, EV_CALL_FAIL, EV_DISCONNECT},
    {EV_CALL_FAIL, EV_SEIZE_FAIL, EV_CALL_FAIL, EV_DISCONNECT},
    {EV_CADENCE_RECOGNIZED, EV_CADENCE_RECOGNIZED, EV_CADENCE_RECOGNIZED, EV_CADENCE_RECOGNIZED},
    {EV_CALL_FAIL, EV_CALL_FAIL, EV_CALL_FAIL, EV_CALL_FAIL},
};

// "[ 400,200 ]": the times as configured, before their repetitions.
rozozi::kstring TimesText(const std::vector<uint32_t>& times) {
    rozozi::kstring text = "[ ";
    for (uint32_t time : times)
        text += rozozi::fstring("%d,", static_cast<int>(time));
    // The comma after the last time becomes the space before the bracket.
    text.back() = ' ';
    return text + "]";
}

}  // namespace

void KCadence::EventsOfType(uint32_t type, uint32_t (&stageEvents)[DialStageCount]) {
    // Types past the table share its last row: type 9 becomes row 5, so an unknown type fails the
    // call in every stage.
    const size_t row = std::min<size_t>(type, std::size(kEventsByType) - 1);
    std::copy(std::begin(kEventsByType[row]), std::end(kEventsByType[row]), stageEvents);
}

int KCadence::Match(const uint32_t* measured, int count) const {
    int i = 0;
    while (i < count && static_cast<size_t>(i) < times.size() && times[i] != 0) {
        // Unsigned subtraction, so the tolerance must not exceed the time, or low would wrap to a
        // huge value. Both bounds are included: 400 with tolerance 50 accepts 350 to 450. Against
        // times 400, 200, 400, 200, 0, measured 420, 190, 500 returns 2.
        const uint32_t low = times[i] - tolerance, high = times[i] + tolerance;
        if (measured[i] < low || measured[i] > high)
            break;
        ++i;
    }
    return i;
}

void operator>>(YAML::Node const& node, KCadence& cadence) {
    using config::Load;
    uint32_t repetitions = 1;
    Load(node, "Name", cadence.name);
    Load(node, "Type", cadence.type);
    Load(node, "Repetitions", repetitions);
    Load(node, "Tolerance", cadence.tolerance);
    std::vector<uint32_t> pattern;
    config::LoadList(node, "Cadence", pattern, false);
    // Times come in on/off pairs, which keeps on times at even positions through every repetition.
    // The check also ensures that the minimum below is taken from a list with elements.
    if (pattern.empty() || pattern.size() % 2 != 0)
        throw KTemplateException<config::KReloadable>(
            "Cadence %c, have a invalid number of times, check the config file.", cadence.letter);
    const uint32_t lowest = *std::min_element(pattern.begin(), pattern.end());
    // A pattern is there at least once, also when the document says 0 times.
    cadence.times.clear();
    for (uint32_t round = 0; round < std::max<uint32_t>(repetitions, 1); ++round)
        cadence.times.insert(cadence.times.end(), pattern.begin(), pattern.end());
    cadence.times.push_back(0);
    // Equality is corrected too, since the shortest time would otherwise accept a duration of 0.
    // For 400, 200 with tolerance 200, the new tolerance is 200 * 0.2 = 40; the fraction is cut
    // off.
    if (cadence.tolerance >= lowest) {
        const uint32_t corrected = static_cast<uint32_t>(lowest * 0.2);
        config::KConfLog::ConfigLog().Warning(
            "Tolerance=%d large than lowest value=%d in cadence %c(%s). Using default value %d",
            static_cast<int>(cadence.tolerance), static_cast<int>(lowest), cadence.letter,
            cadence.name.c_str(), static_cast<int>(corrected));
        cadence.tolerance = corrected;
    }
    KCadence::EventsOfType(cadence.type, cadence.events);
    config::KConfLog::ConfigLog().Trace("Cadence loaded: %c: ( %s, %d, %d )  %s", cadence.letter,
                                        cadence.name.c_str(), static_cast<int>(cadence.type),
                                        static_cast<int>(cadence.tolerance),
                                        TimesText(pattern).c_str());
}
