#include "ROzozi/KConfigLoad.h"

#include <string>

#include "ROzozi/KConfLog.h"
#include "ROzozi/KLogger.h"

namespace config {

namespace {

// Defaults of optional keys are only of interest when asked for.
KLogger& OptionalValuesLog() {
    static KLogger logger(klsConfig, klConfigOptionalValues, "CFG-OPT", "rozozi");
    return logger;
}

}  // namespace

YAML::Mark MarkOf(YAML::Node const& node) {
    return node.IsDefined() ? node.Mark() : YAML::Mark::null_mark();
}

bool KValueReader<rozozi::kstring>::Read(YAML::Node const& node, rozozi::kstring& value) {
    std::string text;
    if (!rozozi::KYamlNode::Read(node, text))
        return false;
    if (text == "~")
        text.clear();
    value = text;
    return true;
}

namespace detail {

void LogDefault(YAML::Node const& node, std::string_view key, rozozi::kstring const& def,
                bool required) {
    const std::string name(key);
    if (required)
        KConfLog::ConfigLog().Trace("Could not load '%s'(%s) using default value (%s).",
                                    name.c_str(), PositionOf(node).c_str(), def.c_str());
    else
        OptionalValuesLog().Trace(
            "Could not load optional config '%s'(%s), using default value (%s)", name.c_str(),
            PositionOf(node).c_str(), def.c_str());
}

void LogNoDefault(YAML::Node const& node, std::string_view key) {
    KConfLog::ConfigLog().Trace("Could not load '%s'(%s), no default.", std::string(key).c_str(),
                                PositionOf(node).c_str());
}

void LogMissing(const char* what, YAML::Node const& node, std::string_view key) {
    KConfLog::ConfigLog().Trace("Could not load %s '%s'(%s).", what, std::string(key).c_str(),
                                PositionOf(node).c_str());
}

bool HasElements(YAML::Node const& node) {
    if (!node.IsDefined() || node.IsNull() || node.IsScalar())
        return false;
    if (!node.IsSequence())
        throw YAML::RepresentationException(MarkOf(node), "a list was expected");
    return true;
}

}  // namespace detail

bool LoadTimer(YAML::Node const& node, std::string_view key, uint32_t& value, uint32_t def,
               KTimerRange range, bool required) {
    const bool given = Load(node, key, value, def, required);
    if (given && !range.Contains(value))
        KConfLog::ConfigLog().Warning(
            "Timer '%s'(%s) is %u ms, outside its range of %u to %u ms; the value is kept.",
            std::string(key).c_str(), PositionOf(node).c_str(), unsigned(value),
            unsigned(range.min), unsigned(range.max));
    return given;
}

}  // namespace config
