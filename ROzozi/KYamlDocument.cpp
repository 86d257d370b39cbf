#include "ROzozi/KYamlDocument.h"

#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace rozozi {

namespace {
const std::string kByteOrderMark = "\xEF\xBB\xBF";
}

// Remembers where the document that the parser walks begins and ignores the
// rest: the nodes themselves are built by a second parse of that document.
class KYamlDocument::KDocumentStart : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

    YAML::Mark start;
};

KYamlDocument::KYamlDocument(std::string content)
    : text(std::move(content)),
      stream(text),
      starts(std::make_unique<KDocumentStart>()),
      parser(stream) {}

KYamlDocument::~KYamlDocument() = default;

std::unique_ptr<KYamlDocument> KYamlDocument::OpenFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return nullptr;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return std::make_unique<KYamlDocument>(std::move(content));
}

bool KYamlDocument::Next(YAML::Node& document) {
    starts->start = YAML::Mark();
    if (!parser.HandleNextDocument(*starts))
        return false;
    // The first document is parsed from the untouched text, so that
    // directives in front of it still apply.
    size_t start = starts->start.pos > 0 ? static_cast<size_t>(starts->start.pos) : 0;
    // The parser does not count a UTF-8 byte order mark in its positions.
    if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        start += kByteOrderMark.size();
    document.reset(YAML::Load(handed == 0 ? text : BlankedBefore(start)));
    ++handed;
    return true;
}

std::string KYamlDocument::BlankedBefore(size_t start) const {
    std::string blanked = text;
    const size_t end = std::min(start, blanked.size());
    for (size_t i = 0; i < end; ++i)
        if (blanked[i] != '\n' && blanked[i] != '\r')
            blanked[i] = ' ';
    return blanked;
}

}  // namespace rozozi
