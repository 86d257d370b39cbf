#pragma once
// How every configuration section reads its keys: a key takes the document's
// value when it converts and its default otherwise, with a Trace line on the
// configuration log that names the key, the mapping that lacked it and the
// default. Lists and maps are read element by element; element errors end
// the load of the section.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "ROzozi/KTimerRange.h"
#include "ROzozi/KYamlNode.h"
#include "ROzozi/kstring.h"

namespace config {

// "line=%d,col=%d" counted from 1.
inline rozozi::kstring FormatMark(YAML::Mark const& mark) {
    return rozozi::KYamlNode::FormatMark(mark);
}

// The position of a node, also of one that is missing (line=0,col=0).
YAML::Mark MarkOf(YAML::Node const& node);
inline rozozi::kstring PositionOf(YAML::Node const& node) {
    return FormatMark(MarkOf(node));
}

// A default as text: numbers and enumerations in decimal, bool as 1 or 0,
// texts as themselves, floating point with six decimals.
template <typename T>
rozozi::kstring to_string(T const& value) {
    std::ostringstream out;
    out.setf(std::ios::fixed, std::ios::floatfield);
    if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>)
        out << static_cast<int>(value);
    else if constexpr (std::is_enum_v<T>)
        out << static_cast<long long>(value);
    else
        out << value;
    return out.str();
}

// The reader of one scalar value type: false when the node does not convert.
// Value types with a text form of their own specialise it; records have none
// and are read by their operator>>.
template <typename T>
struct KValueReader;

template <typename T>
struct KNativeValueReader {
    static bool Read(YAML::Node const& node, T& value) {
        return rozozi::KYamlNode::Read(node, value);
    }
};
template <>
struct KValueReader<int> : KNativeValueReader<int> {};
template <>
struct KValueReader<unsigned int> : KNativeValueReader<unsigned int> {};
template <>
struct KValueReader<short> : KNativeValueReader<short> {};
template <>
struct KValueReader<unsigned short> : KNativeValueReader<unsigned short> {};
template <>
struct KValueReader<char> : KNativeValueReader<char> {};
template <>
struct KValueReader<float> : KNativeValueReader<float> {};
template <>
struct KValueReader<double> : KNativeValueReader<double> {};
template <>
struct KValueReader<bool> : KNativeValueReader<bool> {};

template <>
struct KValueReader<rozozi::kstring> {
    // The null value "~" is the empty text.
    static bool Read(YAML::Node const& node, rozozi::kstring& value);
};

template <typename T>
concept KScalarValue = requires(YAML::Node const& node, T& value) {
    { KValueReader<T>::Read(node, value) } -> std::same_as<bool>;
};

// One element of a list, map or targeted setting: scalars through their
// reader (YAML::InvalidScalar when they do not convert), records through
// their operator>>.
template <typename T>
void ReadElement(YAML::Node const& node, T& value) {
    if constexpr (KScalarValue<T>) {
        if (!KValueReader<T>::Read(node, value))
            throw YAML::InvalidScalar(MarkOf(node));
    } else {
        node >> value;
    }
}

namespace detail {
void LogDefault(YAML::Node const& node, std::string_view key, rozozi::kstring const& def,
                bool required);
void LogNoDefault(YAML::Node const& node, std::string_view key);
void LogMissing(const char* what, YAML::Node const& node, std::string_view key);
// True for a sequence, false for a scalar or null (no elements); a mapping
// raises the YAML library's representation error.
bool HasElements(YAML::Node const& node);
}  // namespace detail

// Reads `key` of the mapping `node`; a missing or unconvertible value takes
// `def`. True when the document gave the value. A required key that takes its
// default is logged on the configuration log, an optional one on the log of
// optional values.
template <typename T, typename D>
bool Load(YAML::Node const& node, std::string_view key, T& value, D const& def, bool required) {
    YAML::Node found;
    if (rozozi::KYamlNode::Find(node, key, found) && KValueReader<T>::Read(found, value))
        return true;
    value = static_cast<T>(def);
    detail::LogDefault(node, key, config::to_string(def), required);
    return false;
}

// Reads a timer like Load. A value outside its range still loads: links run
// with short proving periods and repeat timers in the laboratory and the
// tests, so the range only warns on the configuration log, naming the timer,
// where it was read, the value and the range.
bool LoadTimer(YAML::Node const& node, std::string_view key, uint32_t& value, uint32_t def,
               KTimerRange range, bool required = true);

// Reads `key` without a default: a missing key leaves `value` untouched and
// answers false; a value that does not convert raises YAML::InvalidScalar.
template <typename T>
bool Load(YAML::Node const& node, std::string_view key, T& value) {
    YAML::Node found;
    if (!rozozi::KYamlNode::Find(node, key, found)) {
        detail::LogNoDefault(node, key);
        return false;
    }
    ReadElement(found, value);
    return true;
}

// A text that must be a scalar; "~" is the empty text.
inline void Load(YAML::Node const& node, rozozi::kstring& value) {
    ReadElement(node, value);
}

// Reads every element of the sequence `node` into `list`, emptied first
// unless `append`. A scalar has no elements; a mapping is refused.
template <typename Container>
bool LoadList(YAML::Node const& node, Container& list, bool append) {
    if (!append)
        list.clear();
    if (!detail::HasElements(node))
        return true;
    for (const YAML::Node& element : node) {
        typename Container::value_type value{};
        ReadElement(element, value);
        list.push_back(std::move(value));
    }
    return true;
}

// The list under `key`; a missing key leaves `list` exactly as it was.
template <typename Container>
bool LoadList(YAML::Node const& node, std::string_view key, Container& list, bool append) {
    YAML::Node found;
    if (!rozozi::KYamlNode::Find(node, key, found)) {
        detail::LogMissing("list", node, key);
        return false;
    }
    return LoadList(found, list, append);
}

// The map under `key`: a sequence of mappings whose entries map a key to a
// record; a later entry of the same key replaces an earlier one. The map is
// emptied first; a missing key leaves it as it was.
template <typename Map>
bool LoadMap(YAML::Node const& node, std::string_view key, Map& map) {
    YAML::Node found;
    if (!rozozi::KYamlNode::Find(node, key, found)) {
        detail::LogMissing("map", node, key);
        return false;
    }
    map.clear();
    if (!detail::HasElements(found))
        return true;
    for (const YAML::Node& item : found) {
        for (const auto& entry : item) {
            typename Map::key_type name{};
            ReadElement(entry.first, name);
            typename Map::mapped_type value{};
            ReadElement(entry.second, value);
            map.insert_or_assign(std::move(name), std::move(value));
        }
    }
    return true;
}

}  // namespace config
