#include "Tools/vx9cpassistant/KConfigWriter.h"

#include <mutex>

#include "ROzozi/KConfig.h"
#include "callprogress/Config/CallProgressConfig.h"

unsigned _ident_ = 1;

const int32_t FromAssistantResultTypes::Vx9Types[kDetectionFaseCount] = {-1, 0, 1, 2, 3};

namespace {

constexpr unsigned kCadenceIndentation = 6;
constexpr int kLetters = 26;

// The learned entries of a recognised pair: three strictnesses.
struct KPairEntry {
    uint32_t repetitions;
    uint32_t tolerance;
};
constexpr KPairEntry kPairEntries[] = {{2, 22}, {3, 38}, {4, 70}};
constexpr uint32_t kQuartetTolerance = 38;

const char* Boolean(bool on) {
    return on ? "true" : "false";
}

}  // namespace

KConfigCadence::KConfigCadence(const rozozi::kstring& cadenceName, uint32_t cadenceType,
                               uint32_t cadenceRepetitions, uint32_t cadenceTolerance,
                               const std::vector<uint32_t>& times)
    : name(cadenceName),
      type(cadenceType),
      repetitions(cadenceRepetitions),
      tolerance(cadenceTolerance),
      cadence(times) {}

std::ostream& p(std::ostream& stream) {
    const std::streamsize width = stream.width(_ident_);
    stream << ' ';
    stream.width(width);
    return stream;
}

void KConfigCadence::printMe(char letter, std::ostream& stream, unsigned indentation) const {
    _ident_ = indentation;
    p(stream) << "- " << letter << ":" << '\n';
    p(stream) << "    Name: " << name.c_str() << '\n';
    p(stream) << "    Type: " << type << '\n';
    p(stream) << "    Repetitions: " << repetitions << '\n';
    p(stream) << "    Tolerance: " << tolerance << '\n';
    p(stream) << "    Cadence: " << '\n';
    for (uint32_t time : cadence)
        p(stream) << "      - " << time << '\n';
}

KConfigCadences GetDefaultCadences() {
    return {
        {"dial tone pabx", 0, 2, 70, {1000, 90}}, {"ringback", 1, 1, 134, {1000, 4000}},
        {"busy", 2, 2, 38, {250, 250}},           {"fast busy", 3, 2, 38, {125, 125}},
        {"busy", 2, 3, 86, {250, 250}},           {"busy", 2, 4, 125, {250, 250}},
        {"fast busy", 3, 4, 75, {125, 125}},
    };
}

KConfigCadences FromAssistantResult(const KAssistantResults& results, DetectionFase fase) {
    KConfigCadences entries;
    const CadenceType kind = results.type[fase];
    if (kind != kctPair && kind != kctQuartet)
        return entries;
    rozozi::kstring name;
    name.Format("auto detected %s", KAssistantResults::FaseName(fase));
    const auto type = static_cast<uint32_t>(FromAssistantResultTypes::Vx9Types[fase]);
    const int32_t* row = results.intervals[fase];
    std::vector<uint32_t> times;
    for (int i = 0; i < kind; ++i)
        times.push_back(static_cast<uint32_t>(row[i]));
    if (kind == kctQuartet) {
        entries.emplace_back(name, type, 1, kQuartetTolerance, times);
        return entries;
    }
    for (const KPairEntry& entry : kPairEntries)
        entries.emplace_back(name, type, entry.repetitions, entry.tolerance, times);
    return entries;
}

void WriteConfig(const KAssistantResults& results, std::ostream& stream) {
    static std::mutex sectionLock;
    std::shared_ptr<const config::KCallProgressValues> values;
    {
        std::lock_guard<std::mutex> hold(sectionLock);
        values = config::KConfig<config::CallProgressConfig>::instance()->Get();
    }
    KAssistantResults averaged = results;
    averaged.Average();
    KConfigCadences cadences = GetDefaultCadences();
    for (int fase = kdfDialTone; fase < kDetectionFaseCount; ++fase)
        cadences.splice(cadences.end(),
                        FromAssistantResult(averaged, static_cast<DetectionFase>(fase)));
    stream << "---" << '\n';
    stream << "CallProgress:" << '\n';
    stream << "    Version: 3" << '\n';
    stream << "    AnswerTimeout: " << values->AnswerTimeout << '\n';
    stream << "    VoiceAnswerThreshold: " << values->VoiceAnswerThreshold << '\n';
    stream << "    SilenceTimeToDisconnect: " << values->SilenceTimeToDisconnect << '\n';
    stream << "    TimeForAutomaticSeizeSuccess: " << values->TimeForAutomaticSeizeSuccess << '\n';
    stream << "    BlindTimeAfterFlash: " << values->BlindTimeAfterFlash << '\n';
    // Silence as answer is on when it gives the connection a time.
    stream << "    DetectSilenceAsAnswer: " << Boolean(values->SilenceTimeForConnection != 0)
           << '\n';
    stream << "    DedicatedLine: " << Boolean(values->DedicatedLine) << '\n';
    stream << "    Cadences: " << '\n';
    int letter = 0;
    for (const KConfigCadence& cadence : cadences) {
        if (letter == kLetters)
            break;
        cadence.printMe(static_cast<char>('A' + letter++), stream, kCadenceIndentation);
    }
    stream << "---" << '\n' << '\n';
}
