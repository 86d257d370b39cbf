/*
 * Looks up, converts, copies and sorts the contents of a parsed YAML tree without changing it. The
 * typed readers, the key search and the sorted walk share ScalarText as the one place that decides
 * what counts as text, so a null reads the same in keys and values. Results reach the caller's
 * variable only on success, so a default set beforehand survives a failed read. No state is kept
 * between calls.
 */
#include "ROzozi/KYamlNode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

namespace rozozi {

namespace {

template <typename T>
bool ReadFromStream(const YAML::Node& node, T& value, bool detectBase) {
    std::string text;
    if (!KYamlNode::ScalarText(node, text))
        return false;
    std::istringstream stream(text);
    // With no base flag set the stream goes by the prefix: 0x1F gives 31 and 010 gives 8. Left at
    // the decimal default, the same texts would give 0 and 10.
    if (detectBase)
        stream.unsetf(std::ios::basefield);
    // A failed extraction may still store zero or the type's limit, as 70000 does for a short, so
    // it goes into a local first.
    T read{};
    if (!(stream >> read))
        return false;
    value = read;
    return true;
}

struct KSwitchWord {
    const char* word;
    bool value;
};

constexpr std::array<KSwitchWord, 8> kSwitchWords{{{"y", true},
                                                   {"yes", true},
                                                   {"true", true},
                                                   {"on", true},
                                                   {"n", false},
                                                   {"no", false},
                                                   {"false", false},
                                                   {"off", false}}};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The three spellings of a word that a switch accepts: "yes", "YES", "Yes".
bool IsSpellingOf(const std::string& text, const std::string& lower) {
    std::string upper = lower, capital = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    capital[0] = upper[0];
    return text == lower || text == upper || text == capital;
}

}  // namespace

// yaml-cpp counts from zero, so the first character of a text, mark 0 and 0, is shown as
// line=1,col=1.
kstring KYamlNode::FormatMark(const YAML::Mark& mark) {
    return fstring("line=%d,col=%d", mark.line + 1, mark.column + 1);
}

bool KYamlNode::Find(const YAML::Node& node, std::string_view key, YAML::Node& value) {
    if (!node.IsDefined() || !node.IsMap())
        return false;
    for (const auto& entry : node) {
        std::string text;
        if (ScalarText(entry.first, text) && text == key) {
            // reset points the caller's handle at the entry; a plain assignment would instead
            // change the node the handle referred to before.
            value.reset(entry.second);
            return true;
        }
    }
    return false;
}

bool KYamlNode::ScalarText(const YAML::Node& node, std::string& text) {
    if (!node.IsDefined())
        return false;
    if (node.IsNull()) {
        text = "~";
        return true;
    }
    if (!node.IsScalar())
        return false;
    text = node.Scalar();
    return true;
}

bool KYamlNode::Read(const YAML::Node& node, std::string& value) {
    return ScalarText(node, value);
}
bool KYamlNode::Read(const YAML::Node& node, int& value) {
    return ReadFromStream(node, value, true);
}
bool KYamlNode::Read(const YAML::Node& node, unsigned int& value) {
    return ReadFromStream(node, value, true);
}
bool KYamlNode::Read(const YAML::Node& node, short& value) {
    return ReadFromStream(node, value, true);
}
bool KYamlNode::Read(const YAML::Node& node, unsigned short& value) {
    return ReadFromStream(node, value, true);
}
bool KYamlNode::Read(const YAML::Node& node, float& value) {
    return ReadFromStream(node, value, false);
}
bool KYamlNode::Read(const YAML::Node& node, double& value) {
    return ReadFromStream(node, value, false);
}

bool KYamlNode::Read(const YAML::Node& node, char& value) {
    std::string text;
    if (!ScalarText(node, text))
        return false;
    auto first =
        std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
    if (first == text.end())
        return false;
    value = *first;
    return true;
}

bool KYamlNode::Read(const YAML::Node& node, bool& value) {
    std::string text;
    if (!ScalarText(node, text) || text.empty())
        return false;
    const std::string lower = Lower(text);
    for (const KSwitchWord& word : kSwitchWords) {
        // The lowered match alone would let yEs through; IsSpellingOf then rejects it because it
        // is none of yes, YES and Yes.
        if (lower == word.word && IsSpellingOf(text, word.word)) {
            value = word.value;
            return true;
        }
    }
    return false;
}

YAML::Node KYamlNode::Copy(const YAML::Node& node) {
    return YAML::Clone(node);
}

// Nodes are only ever copy-constructed here: assigning to a YAML::Node that
// refers to a node makes that node refer to the assigned one, which would
// rewrite the document being walked.
KYamlNode::KEntries KYamlNode::SortedEntries(const YAML::Node& node) {
    KEntries entries;
    if (!node.IsDefined() || !node.IsMap())
        return entries;
    // Sorting moves elements by assignment, so only keys and indexes are sorted while the nodes
    // stay put in values. Keys b, a, c sort to indexes 1, 0, 2, and each index then fetches its
    // node.
    std::vector<std::pair<std::string, size_t>> order;
    std::vector<YAML::Node> values;
    for (const auto& entry : node) {
        std::string key;
        if (!ScalarText(entry.first, key))
            throw YAML::InvalidScalar(entry.first.Mark());
        order.emplace_back(std::move(key), values.size());
        values.push_back(entry.second);
    }
    // Stable, so that duplicate keys keep their document order.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.reserve(order.size());
    for (auto& [key, index] : order)
        entries.emplace_back(std::move(key), values[index]);
    return entries;
}

}  // namespace rozozi
