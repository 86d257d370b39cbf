#pragma once
// The raw parameter octets that an application dictates for an outgoing
// message ("isup_param"): a text of comma-separated entries code=octets, both
// in hexadecimal, parsed into a map from parameter code to octets.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The pieces of text between any of the delimiter characters, without empty
// pieces.
std::vector<std::string> StringSplit(const std::string& text, const std::string& delimiters);

class ISUPOverrideParam {
public:
    using Octets = std::vector<uint8_t>;
    // No parameter is longer than its one length octet can tell.
    static constexpr size_t kMaxOctets = 255;

    // Malformed entries are skipped; an entry whose octets would not fit a
    // length octet is refused with a log line.
    explicit ISUPOverrideParam(const std::string& text);

    bool ParameterExists(uint8_t code) const { return entries.count(code) != 0; }
    // The octets of the code, taken out of the map; empty when there are none.
    Octets GetValue(uint8_t code);
    void SetValue(uint8_t code, Octets octets) { entries[code] = std::move(octets); }
    bool Empty() const { return entries.empty(); }
    // The entries again as text, in ascending code order.
    std::string Text() const;
    const std::map<uint8_t, Octets>& Entries() const { return entries; }

private:
    std::map<uint8_t, Octets> entries;
};
