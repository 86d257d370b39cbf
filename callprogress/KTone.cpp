/*
 * Compares detected tones with the tones of a pattern and translates between tone kinds and their
 * texts. setTone fills a pattern tone from its word or frequency, isEqual decides whether two
 * tones are the same, and compatibility adds how well the duration fits. The texts come from one
 * table indexed by kind.
 */
#include "callprogress/KTone.h"

#include <cctype>
#include <cstdlib>
#include <iterator>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KReloadable.h"

namespace {

struct KToneWord {
    KDetectionTone kind;
    const char* word;   // in the Tone key of a pattern file
    const char* name;   // the enumerator
    const char* text;   // of a tone without a frequency
};

// WordOf uses the kind as the index, so the rows must follow the enumerator values without gaps.
const KToneWord kToneWords[] = {
    {ktoneSilence, "Silence", "ktoneSilence", "Silence"},
    {ktoneCallProgr, "Call Progress", "ktoneCallProgr", "CallProgress"},
    {ktoneInterception, "Interception", "ktoneInterception", "Interception"},
    {ktoneFax, "Fax", "ktoneFax", "Fax"},
    {ktoneVoice, "Voice", "ktoneVoice", "Voice"},
    {ktoneCustom, "Custom", "ktoneCustom", "Custom"},
    {ktoneAutoSingleFrequency, "Single Frequency", "ktoneAutoSingleFrequency",
     "Single Frequency"},
};

const KToneWord* WordOf(int32_t kind) {
    return kind >= 0 && kind < static_cast<int32_t>(std::size(kToneWords)) ? &kToneWords[kind]
                                                                           : nullptr;
}

// True for the empty text as well, which setTone relies on to read it as frequency 0.
bool AllDigits(const rozozi::kstring& text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

const char* KDetectionToneName(int32_t kind) {
    const KToneWord* word = WordOf(kind);
    return word ? word->name : "";
}

// Not symmetric: a pattern tone of 425 Hz with second frequency -1 equals a received 425/0, but
// not the other way round. With a frequency set, the kind is not compared.
bool KTone::isEqual(const KTone& other) const {
    if (frequency < 1)
        return kind == other.kind;
    return frequency == other.frequency &&
           (secondFrequency < 0 || secondFrequency == other.secondFrequency);
}

std::string KTone::getToneStr() const {
    if (frequency <= 0 && (kind == ktoneSilence || kind == ktoneVoice || kind == ktoneFax))
        return WordOf(kind)->text;
    if (frequency > 0 && kind != ktoneAutoSingleFrequency)
        return std::to_string(frequency);
    const KToneWord* word = WordOf(kind);
    return word ? word->text : "";
}

void KPatternTone::setTone(const rozozi::kstring& given) {
    const rozozi::kstring text = given == "~" ? rozozi::kstring() : given;
    // The kind is left alone here. A new tone starts as ktoneSilence, so the empty text gives
    // silence.
    if (AllDigits(text)) {
        frequency = text.empty() ? 0 : std::atoi(text.c_str());
        return;
    }
    for (const KToneWord& word : kToneWords)
        if (text == word.word) {
            kind = word.kind;
            return;
        }
    throw KTemplateException<config::KReloadable>("Invalid value (%s) in \"Tone\" field.",
                                                  text.c_str());
}

// For a range of 400 to 500 ms, a tone of 600 ms scores 500 / 600 = 0.83 and one of 300 ms scores
// 300 / 400 = 0.75. Neither divisor can be zero, as each is the larger of two unsigned values. The
// second frequency plays no part.
long double KPatternTone::compatibility(const KTone& received) const {
    const bool same = frequency > 0 ? frequency == received.frequency : kind == received.kind;
    if (!same)
        return 0;
    if (received.duration > maximum)
        return static_cast<long double>(maximum) / received.duration;
    if (received.duration < minimum)
        return static_cast<long double>(received.duration) / minimum;
    return 1;
}
