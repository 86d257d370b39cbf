// YAML configuration files through the system's adapter: every document of
// the file, every node read as each value type, copied and walked in key
// order.

#include <yaml-cpp/yaml.h>

#include <string>

#include "FuzzInput.h"
#include "FuzzTempFile.h"
#include "ROzozi/KYamlDocument.h"
#include "ROzozi/KYamlNode.h"

using rozozi::KYamlNode;

namespace {

// The harness walks no deeper; the parser has its own limit.
constexpr int kMaxDepth = 64;
constexpr unsigned kMaxDocuments = 16;

void ReadScalar(const YAML::Node& node) {
    std::string text;
    int i;
    unsigned int u;
    short s;
    unsigned short us;
    char c;
    float f;
    double d;
    bool b;
    KYamlNode::ScalarText(node, text);
    KYamlNode::Read(node, text);
    KYamlNode::Read(node, i);
    KYamlNode::Read(node, u);
    KYamlNode::Read(node, s);
    KYamlNode::Read(node, us);
    KYamlNode::Read(node, c);
    KYamlNode::Read(node, f);
    KYamlNode::Read(node, d);
    KYamlNode::Read(node, b);
}

void Walk(const YAML::Node& node, int depth) {
    ReadScalar(node);
    KYamlNode::FormatMark(node.Mark());
    if (depth >= kMaxDepth) return;
    YAML::Node found;
    KYamlNode::Find(node, "name", found);
    if (node.IsMap()) {
        for (const auto& [key, value] : KYamlNode::SortedEntries(node))
            Walk(value, depth + 1);
    } else if (node.IsSequence()) {
        for (const YAML::Node& item : node)
            Walk(item, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string path = fuzz::WriteTempFile("fuzz.yaml", input.Rest());
    try {
        auto documents = rozozi::KYamlDocument::OpenFile(path);
        if (!documents) return 0;
        YAML::Node document;
        for (unsigned n = 0; n < kMaxDocuments && documents->Next(document); ++n) {
            Walk(document, 0);
            Walk(KYamlNode::Copy(document), 0);
        }
    } catch (const YAML::Exception&) {
        // syntax errors and keys that are no scalars
    }
    return 0;
}
