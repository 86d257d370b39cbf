#include "ss7/config/KSs7YamlReader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "ROzozi/KLogger.h"

namespace config {

namespace {

KLogger& ConfigLog() {
    static KLogger* logger = new KLogger(klsConfig, -1, "CONFIG", "rozozi");
    return *logger;
}

KLogger& OptionalLog() {
    static KLogger* logger = new KLogger(klsConfig, 1, "CFG-OPT", "rozozi", 17);
    return *logger;
}

bool ToBool(const YAML::Node& node, bool& value) {
    if (!node.IsScalar())
        return false;
    try {
        value = node.as<bool>();
        return true;
    } catch (const YAML::Exception&) {
        return false;
    }
}

}  // namespace

rozozi::kstring KSs7YamlReader::Position(const YAML::Node& node) {
    YAML::Mark mark = node.Mark();
    return rozozi::fstring("line=%d,col=%d", mark.line + 1, mark.column + 1);
}

YAML::Node KSs7YamlReader::Child(const YAML::Node& node, const char* key) {
    if (!node.IsMap())
        return YAML::Node(YAML::NodeType::Undefined);
    for (const auto& entry : node)
        if (entry.first.IsScalar() && entry.first.Scalar() == key)
            return entry.second;
    return YAML::Node(YAML::NodeType::Undefined);
}

rozozi::kstring KSs7YamlReader::Text(const YAML::Node& node) {
    if (node.IsNull())
        return "";
    if (!node.IsScalar())
        throw YAML::InvalidScalar(node.Mark());
    return node.Scalar() == "~" ? "" : node.Scalar();
}

bool KSs7YamlReader::ToNumber(const std::string& text, uint32_t& value) {
    const char* begin = text.c_str();
    while (isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    if (*begin == '-' || !isdigit(static_cast<unsigned char>(*begin == '+' ? begin[1] : *begin)))
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long number = strtoull(begin, &end, 0);
    if (end == begin || errno == ERANGE || number > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

uint32_t KSs7YamlReader::NumberOrZero(const std::string& text) {
    uint32_t value = 0;
    return ToNumber(text, value) ? value : 0;
}

void KSs7YamlReader::LogNoDefault(const YAML::Node& node, const char* key) {
    ConfigLog().Trace("Could not load '%s'(%s), no default.", key, Position(node).c_str());
}

void KSs7YamlReader::LogMissingMap(const YAML::Node& node, const char* key) {
    ConfigLog().Trace("Could not load map '%s'(%s).", key, Position(node).c_str());
}

void KSs7YamlReader::LogDefault(const YAML::Node& node, const char* key, const std::string& def,
                                bool required) {
    if (required)
        ConfigLog().Trace("Could not load '%s'(%s) using default value (%s).", key,
                          Position(node).c_str(), def.c_str());
    else
        OptionalLog().Trace("Could not load optional config '%s'(%s), using default value (%s)",
                            key, Position(node).c_str(), def.c_str());
}

bool KSs7YamlReader::Load(const YAML::Node& node, const char* key, rozozi::kstring& value) {
    YAML::Node child = Child(node, key);
    if (!child) {
        LogNoDefault(node, key);
        return false;
    }
    value = Text(child);
    return true;
}

bool KSs7YamlReader::Load(const YAML::Node& node, const char* key, uint32_t& value) {
    YAML::Node child = Child(node, key);
    if (!child) {
        LogNoDefault(node, key);
        return false;
    }
    if (!child.IsScalar() || !ToNumber(child.Scalar(), value))
        throw YAML::InvalidScalar(child.Mark());
    return true;
}

bool KSs7YamlReader::Load(const YAML::Node& node, const char* key, rozozi::kstring& value,
                          const char* def, bool required) {
    YAML::Node child = Child(node, key);
    if (child && (child.IsScalar() || child.IsNull())) {
        value = Text(child);
        return true;
    }
    value = def;
    LogDefault(node, key, def, required);
    return false;
}

bool KSs7YamlReader::Load(const YAML::Node& node, const char* key, uint32_t& value, uint32_t def,
                          bool required) {
    YAML::Node child = Child(node, key);
    if (child && child.IsScalar() && ToNumber(child.Scalar(), value))
        return true;
    value = def;
    LogDefault(node, key, std::to_string(def), required);
    return false;
}

bool KSs7YamlReader::Load(const YAML::Node& node, const char* key, bool& value, bool def,
                          bool required) {
    YAML::Node child = Child(node, key);
    if (child && ToBool(child, value))
        return true;
    value = def;
    LogDefault(node, key, def ? "1" : "0", required);
    return false;
}

bool KSs7YamlReader::LoadList(const YAML::Node& node, const char* key,
                              std::vector<rozozi::kstring>& list) {
    YAML::Node child = Child(node, key);
    if (!child) {
        ConfigLog().Trace("Could not load list '%s'(%s).", key, Position(node).c_str());
        return false;
    }
    if (!child.IsSequence())
        throw YAML::InvalidScalar(child.Mark());
    list.clear();
    for (const YAML::Node& item : child)
        list.push_back(Text(item));
    return true;
}

YAML::Node KSs7YamlReader::LoadDocument(const std::string& path, const char* docName) {
    YAML::Node root;
    try {
        root = YAML::LoadFile(path);
    } catch (const YAML::Exception& e) {
        throw KReloadableException("Could not load file '%s': %s", path.c_str(), e.what());
    }
    YAML::Node document = Child(root, docName);
    if (!document)
        throw KReloadableException("Document '%s' not found in '%s'", docName, path.c_str());
    return document;
}

}  // namespace config
