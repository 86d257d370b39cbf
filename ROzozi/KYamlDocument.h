#pragma once
// The YAML documents of one text or file, handed out one at a time: a
// document is parsed only when it is asked for, so a syntax error in a later
// document does not hide the documents before it. Positions (YAML::Mark) of
// every node and of every parse error are those of the whole text.

#include <yaml-cpp/yaml.h>

#include <memory>
#include <sstream>
#include <string>

namespace rozozi {

class KYamlDocument {
public:
    explicit KYamlDocument(std::string text);
    ~KYamlDocument();
    KYamlDocument(const KYamlDocument&) = delete;
    KYamlDocument& operator=(const KYamlDocument&) = delete;

    // The documents of a file; null when the file cannot be opened.
    static std::unique_ptr<KYamlDocument> OpenFile(const std::string& path);

    // The next document into `document`; false after the last one. A syntax
    // error raises YAML::ParserException.
    bool Next(YAML::Node& document);

private:
    // The text with everything before `start` turned into blanks, line breaks
    // kept, so that a parse from there yields the positions of the original.
    std::string BlankedBefore(size_t start) const;

    class KDocumentStart;

    std::string text;
    std::istringstream stream;
    std::unique_ptr<KDocumentStart> starts;
    YAML::Parser parser;
    unsigned int handed = 0;
};

}  // namespace rozozi
