#pragma once
// The words of FSK caller ID in callerid.yaml: the message format and the
// modulation, read without regard to letter case.

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfigLoad.h"
#include "ROzozi/kstring.h"

enum FskCIdFormat : int { MDMF = 0, SDMF = 1, UNFORMATTED = 2 };
enum FskModulation : int { BELL = 0, V23 = 1 };

// "MDMF", "SDMF", "Unformatted"; other values "Unknown format %d".
const rozozi::kstring& toString(FskCIdFormat format, rozozi::kstring& text);
// "Bell", "ITU V.23"; other values "Unknown modulation %d".
const rozozi::kstring& toString(FskModulation modulation, rozozi::kstring& text);

// True and the value for one of the words; false, the value unchanged, otherwise.
bool ConvertScalar(YAML::Node const& node, FskCIdFormat& format);
bool ConvertScalar(YAML::Node const& node, FskModulation& modulation);

namespace config {
template <>
struct KValueReader<FskCIdFormat> {
    static bool Read(YAML::Node const& node, FskCIdFormat& value) {
        return ConvertScalar(node, value);
    }
};
template <>
struct KValueReader<FskModulation> {
    static bool Read(YAML::Node const& node, FskModulation& value) {
        return ConvertScalar(node, value);
    }
};
}  // namespace config
