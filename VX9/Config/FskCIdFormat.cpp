#include "VX9/Config/FskCIdFormat.h"

#include <strings.h>

#include <iterator>
#include <string>

namespace {

const char* const kFormatNames[] = {"MDMF", "SDMF", "Unformatted"};
const char* const kModulationNames[] = {"Bell", "ITU V.23"};

// The words of the document, by value.
const char* const kFormatWords[] = {"MDMF", "SDMF", "UNFORMATTED"};
const char* const kModulationWords[] = {"BELL", "V23"};

template <typename Enum, size_t N>
bool ConvertWord(YAML::Node const& node, const char* const (&words)[N], Enum& value) {
    std::string text;
    if (!rozozi::KYamlNode::Read(node, text))
        return false;
    for (size_t i = 0; i < N; ++i) {
        if (strcasecmp(text.c_str(), words[i]) == 0) {
            value = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

template <size_t N>
const rozozi::kstring& Name(int value, const char* const (&names)[N], const char* unknown,
                            rozozi::kstring& text) {
    if (value >= 0 && static_cast<size_t>(value) < N)
        text = names[value];
    else
        text = rozozi::fstring(unknown, value);
    return text;
}

}  // namespace

const rozozi::kstring& toString(FskCIdFormat format, rozozi::kstring& text) {
    return Name(format, kFormatNames, "Unknown format %d", text);
}

const rozozi::kstring& toString(FskModulation modulation, rozozi::kstring& text) {
    return Name(modulation, kModulationNames, "Unknown modulation %d", text);
}

bool ConvertScalar(YAML::Node const& node, FskCIdFormat& format) {
    return ConvertWord(node, kFormatWords, format);
}

bool ConvertScalar(YAML::Node const& node, FskModulation& modulation) {
    return ConvertWord(node, kModulationWords, modulation);
}
