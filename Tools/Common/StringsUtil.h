#pragma once
// Text helpers on standard strings: case, replacement, trimming, splitting.

#include <string>
#include <vector>

namespace Strings::Util {

std::string upper(std::string text);
std::string lower(std::string text);
// Every occurrence of from replaced by to, left to right; the inserted text
// is not searched again. An empty from leaves the text unchanged.
std::string replace_string(std::string text, const std::string& from, const std::string& to);
std::string trim(const std::string& text, const std::string& characters);
// Appends the runs of text between delimiters to tokens and returns how many
// it appended; at most limit tokens, the last taking the rest of the text.
// With keepEmpty every delimiter ends a field, so empty fields count too.
unsigned tokenize(const std::string& text, std::vector<std::string>& tokens,
                  const std::string& delimiters, unsigned limit, bool keepEmpty);

}  // namespace Strings::Util
