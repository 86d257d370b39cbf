#pragma once
// The key readers through which the ss7 section reads its YAML document.
// They follow the configuration layer's rules (defaults, the "Could not
// load" lines, positions as "line=%d,col=%d"); kept in this one file so
// that the section moves onto the shared configuration layer by replacing
// it alone.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

namespace config {

class KReloadable;
// The failure of a configuration check.
using KReloadableException = KTemplateException<KReloadable>;

class KSs7YamlReader {
public:
    // "line=%d,col=%d" of a node, both counted from 1.
    static rozozi::kstring Position(const YAML::Node& node);

    // A required key: absent, it logs "no default" and leaves value as it
    // was (false); present but not convertible, it raises YAML::InvalidScalar.
    static bool Load(const YAML::Node& node, const char* key, rozozi::kstring& value);
    static bool Load(const YAML::Node& node, const char* key, uint32_t& value);

    // A key with a default: absent or not convertible, the default is taken
    // and logged (as an optional key when required is false).
    static bool Load(const YAML::Node& node, const char* key, rozozi::kstring& value,
                     const char* def, bool required = true);
    static bool Load(const YAML::Node& node, const char* key, uint32_t& value, uint32_t def,
                     bool required = true);
    static bool Load(const YAML::Node& node, const char* key, bool& value, bool def,
                     bool required = true);

    // A sequence of texts under key; absent, the list is left as it was.
    static bool LoadList(const YAML::Node& node, const char* key,
                         std::vector<rozozi::kstring>& list);

    // A named-record section: a sequence of maps whose keys name records.
    // Absent, logs "Could not load map" and leaves the map as it was; present,
    // the map is emptied and refilled (a name given twice keeps the later
    // values). read(recordNode, name, record) fills one record from its
    // defaults.
    template <typename Record, typename Reader>
    static bool LoadMap(const YAML::Node& node, const char* key,
                        std::map<rozozi::kstring, Record>& map, Reader read) {
        YAML::Node section = Child(node, key);
        if (!section) {
            LogMissingMap(node, key);
            return false;
        }
        map.clear();
        for (const YAML::Node& element : section) {
            if (!element.IsMap())
                throw YAML::InvalidScalar(element.Mark());
            for (const auto& entry : element) {
                rozozi::kstring name = Text(entry.first);
                Record record;
                read(entry.second, name, record);
                map[name] = record;
            }
        }
        return true;
    }

    // key of a map node, or an undefined node when absent or not a map.
    static YAML::Node Child(const YAML::Node& node, const char* key);
    // A scalar as text; "~" and null read as empty text.
    static rozozi::kstring Text(const YAML::Node& node);
    // A scalar as an unsigned number with base detection (0x hexadecimal,
    // leading 0 octal); characters after the number are ignored.
    static bool ToNumber(const std::string& text, uint32_t& value);
    // The same for a text with a fallback of 0.
    static uint32_t NumberOrZero(const std::string& text);

    // "Could not load '%s'(%s), no default."
    static void LogNoDefault(const YAML::Node& node, const char* key);

    // The value of the document docName in the YAML file at path; raises
    // KReloadableException when the file cannot be read or lacks it.
    static YAML::Node LoadDocument(const std::string& path, const char* docName);

private:
    static void LogMissingMap(const YAML::Node& node, const char* key);
    static void LogDefault(const YAML::Node& node, const char* key, const std::string& def,
                           bool required);
};

}  // namespace config
