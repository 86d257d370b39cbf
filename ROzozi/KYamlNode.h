#pragma once
// How the system's readers look into a parsed YAML node: keys found by
// exact text in document order, scalars read the way the configuration files
// have always been read (numbers with their base taken from the text, the
// null value as "~", the yes/no words for switches), positions written for
// people, deep copies, and a walk of a mapping in key order for readers whose
// results depend on name order.

#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ROzozi/kstring.h"

namespace rozozi {

class KYamlNode {
public:
    using KEntries = std::vector<std::pair<std::string, YAML::Node>>;

    // "line=%d,col=%d" with the line and the column counted from 1.
    static kstring FormatMark(const YAML::Mark& mark);

    // The value of the first entry of the mapping `node` whose key is a
    // scalar equal to `key` (case-sensitive). False, `value` untouched, when
    // there is none or `node` is no mapping.
    static bool Find(const YAML::Node& node, std::string_view key, YAML::Node& value);

    // The text of a scalar; a null node reads "~". False for mappings,
    // sequences and missing nodes.
    static bool ScalarText(const YAML::Node& node, std::string& text);

    // A scalar converted to the value's type; false, value untouched, when
    // the node is no scalar or its text does not convert. Integers skip
    // leading blanks, take their base from the text (0x hexadecimal, leading
    // 0 octal, else decimal) and ignore what follows the digits; a char is
    // the first non-blank character; a bool is one of y, yes, true, on, n,
    // no, false, off in lower case, upper case or with a capital first letter.
    static bool Read(const YAML::Node& node, std::string& value);
    static bool Read(const YAML::Node& node, int& value);
    static bool Read(const YAML::Node& node, unsigned int& value);
    static bool Read(const YAML::Node& node, short& value);
    static bool Read(const YAML::Node& node, unsigned short& value);
    static bool Read(const YAML::Node& node, char& value);
    static bool Read(const YAML::Node& node, float& value);
    static bool Read(const YAML::Node& node, double& value);
    static bool Read(const YAML::Node& node, bool& value);

    // A deep copy that shares nothing with `node`. The copy carries no
    // positions: messages that name a place in the file take it from the
    // original.
    static YAML::Node Copy(const YAML::Node& node);

    // The entries of a mapping ordered by key text (bytewise); empty when
    // `node` is no mapping. A key that is not a scalar raises
    // YAML::InvalidScalar with the key's position.
    static KEntries SortedEntries(const YAML::Node& node);
};

}  // namespace rozozi
