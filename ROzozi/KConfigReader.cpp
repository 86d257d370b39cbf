#include "ROzozi/KConfigReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ROzozi/KHostSystem.h"

namespace {

constexpr int LineBufferSize = 200;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using KFile = std::unique_ptr<FILE, FileCloser>;

// Copies at most KConfigReader::MaxText characters and terminates.
void CopyField(char* field, const char* text, size_t length) {
    length = std::min<size_t>(length, KConfigReader::MaxText);
    memcpy(field, text, length);
    field[length] = '\0';
}

void StripLineEnd(char* text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        text[n - 1] = '\0';
}

}  // namespace

rozozi::kstring KExceptionOwnerDescription(const KConfigReader& reader) {
    return rozozi::fstring("config[%s]", reader.GetConfigFileName());
}

KConfigReader::~KConfigReader() {
    KConfigReader::Clear();
}

void KConfigReader::Clear() {
    for (KListNode* node = head; node; node = node->next)
        delete static_cast<KConfigItem*>(node->data);
    KList::Clear();
}

void KConfigReader::SetConfigFileName(const char* name) {
    if (!name)
        name = "";
    fileName.assign(name, std::min<size_t>(strlen(name), MaxFileName));
}

KConfigItem* KConfigReader::AddItem(const char* name, const char* value) {
    auto* item = new KConfigItem{};
    CopyField(item->Name(), name, strlen(name));
    CopyField(item->Value(), value, strlen(value));
    Add(item);
    return item;
}

const KConfigItem* KConfigReader::GetItem(unsigned index) const {
    KListNode* node = Get(index);
    return node ? static_cast<const KConfigItem*>(node->data) : nullptr;
}

void KConfigReader::AddFileLine(const char* line) {
    if (line[0] == '#')
        return;
    auto* item = new KConfigItem{};
    if (line[0] == '>') {
        // The whole line, line end included, across both fields.
        strncpy(item->text, line, sizeof(item->text) - 1);
        Add(item);
        return;
    }
    if (line[0] == '=' || line[0] == '\n' || line[0] == '\0') {
        if (line[0] != '\0')
            CopyField(item->Value(), line + 1, strlen(line + 1));
    } else {
        size_t nameLength = strcspn(line, "=\n");
        CopyField(item->Name(), line, nameLength);
        if (line[nameLength] == '=') {
            const char* value = line + nameLength + 1;
            CopyField(item->Value(), value, strlen(value));
        }
    }
    StripLineEnd(item->Value());
    Add(item);
}

void KConfigReader::LoadFile(const char* path, bool create) {
    SetConfigFileName(path);
    KFile file(fopen(GetConfigFileName(), "r"));
    if (!file) {
        if (!create)
            throw KTemplateException<KConfigReader>(this, "Config file not found");
        vWarning("File %s not found, trying to create...", GetConfigFileName());
        KFile created(fopen(GetConfigFileName(), "a"));
        if (created)
            vWarning("File created successfully");
        return;  // nothing to read in a new file
    }
    char line[LineBufferSize];
    while (KHostSystem::ReadLine(line, sizeof(line), file.get()))
        AddFileLine(line);
    if (ferror(file.get()))
        throw KTemplateException<KConfigReader>(this, "Error reading configuration file (errno=%d)",
                                                errno);
}

void KConfigReader::AddSectionLine(const char* line) {
    const char* equal = strchr(line, '=');
    if (!equal) {
        AddItem(line, "");
        return;
    }
    char value[LineBufferSize];
    snprintf(value, sizeof(value), "%s", equal + 1);
    StripLineEnd(value);
    KHostSystem::StrTrim(value);
    auto* item = new KConfigItem{};
    CopyField(item->Name(), line, static_cast<size_t>(equal - line));
    CopyField(item->Value(), value, strlen(value));
    Add(item);
}

void KConfigReader::LoadSection(const char* path, const char* section) {
    if (!section)
        section = "";
    SetConfigFileName(path);
    KFile file(fopen(GetConfigFileName(), "r"));
    if (!file)
        throw KTemplateException<KConfigReader>(this, "Config file not found");
    Clear();
    bool open = false;
    bool met = false;
    char line[LineBufferSize];
    while (KHostSystem::ReadLine(line, sizeof(line), file.get())) {
        if (line[0] == '#' || line[0] == '\n')
            continue;
        if (line[0] != '[') {
            if (open)
                AddSectionLine(line);
            continue;
        }
        size_t end = strcspn(line, "\n");
        if (end < 2 || line[end - 1] != ']')
            throw KTemplateException<KConfigReader>(this, "Invalid section [%s]", line);
        if (open)
            return;  // the next header ends the section
        if (!met && KHostSystem::StriCmp(rozozi::kstring(line + 1, end - 2).c_str(), section) == 0)
            open = met = true;
    }
    if (ferror(file.get()))
        throw KTemplateException<KConfigReader>(this, "Error reading configuration file (errno=%d)",
                                                errno);
    if (!met)
        throw KTemplateException<KConfigReader>(this, "Section [%s] not found", section);
}

void KConfigReader::SaveFile() {
    KFile file(fopen(GetConfigFileName(), "w"));
    if (!file)
        throw KTemplateException<KConfigReader>(this, "Could not open file for writing");
    for (KListNode* node = head; node; node = node->next) {
        const auto* item = static_cast<const KConfigItem*>(node->data);
        if (item->IsKeptLine())
            fprintf(file.get(), "%s\n", item->text);
        else if (item->Name()[0] && item->Value()[0])
            fprintf(file.get(), "%s=%s\n", item->Name(), item->Value());
    }
    // A full disk shows only when the buffered lines are written out.
    if (fflush(file.get()) != 0 || ferror(file.get()))
        throw KTemplateException<KConfigReader>(this, "Error writing configuration file (errno=%d)",
                                                errno);
}

void KConfigReader::Warning(const char*) const {}

void KConfigReader::vWarning(const char* fmt, ...) const {
    va_list args;
    va_start(args, fmt);
    rozozi::kstring text;
    try {
        text.vFormat(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    Warning(text.c_str());
}

KConfigItem* KConfigReader::Find(const char* name) const {
    if (!name)
        name = "";
    for (KListNode* node = head; node; node = node->next) {
        auto* item = static_cast<KConfigItem*>(node->data);
        if (!item->IsKeptLine() && KHostSystem::StriCmp(item->Name(), name) == 0)
            return item;
    }
    return nullptr;
}

KConfigItem& KConfigReader::Search(const char* name) const {
    KConfigItem* item = Find(name);
    if (!item)
        throw KItemNotFoundException(
            Owner(), rozozi::fstring("Config item [%s] not found", name ? name : ""));
    return *item;
}

bool KConfigReader::ValueExists(const char* name) const {
    try {
        Search(name);
        return true;
    } catch (const KItemNotFoundException&) {
        return false;
    } catch (const std::exception& e) {
        vWarning("Error [%s] searching config item [%s]", e.what(), name ? name : "");
        return false;
    }
}

void KConfigReader::SetValue(const char* name, const char* value) {
    if (!name)
        return;
    if (!value)
        value = "";
    if (KConfigItem* item = Find(name))
        CopyField(item->Value(), value, strlen(value));
    else
        AddItem(name, value);
}

const char* KConfigReader::GetString(const char* name) const {
    return Search(name).Value();
}

void KConfigReader::CheckNumber(const char* name, const char* value, const char* end) const {
    if (strcmp(end, "@") == 0)
        throw KValueUndefinedException(Owner(),
                                       rozozi::fstring("Config item [%s] undefined (=@)", name));
    if (end == value)
        throw KTemplateException<KConfigReader>(Owner(), "Invalid config value [%s=%s]", name,
                                                value);
}

int KConfigReader::GetInteger(const char* name) const {
    const char* value = Search(name).Value();
    char* end = nullptr;
    long number = strtol(value, &end, 10);
    CheckNumber(name, value, end);
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

int KConfigReader::GetHexadecimal(const char* name) const {
    const char* value = Search(name).Value();
    char* end = nullptr;
    unsigned long number = strtoul(value, &end, 16);
    CheckNumber(name, value, end);
    return static_cast<int>(static_cast<unsigned int>(number));
}

double KConfigReader::GetDouble(const char* name) {
    char* value = Search(name).Value();
    // A decimal comma is accepted, and the item keeps the point afterwards.
    if (char* comma = strchr(value, ','))
        *comma = '.';
    char* end = nullptr;
    double number = strtod(value, &end);
    CheckNumber(name, value, end);
    return number;
}

bool KConfigReader::GetBool(const char* name) const {
    return KHostSystem::StriCmp(Search(name).Value(), "true") == 0;
}

template <typename T, typename Getter, typename Warner>
T KConfigReader::WithDefault(T def, Getter get, Warner warning) const {
    try {
        return get();
    } catch (const KValueUndefinedException&) {
        return def;
    } catch (const KItemNotFoundException&) {
        Warning(warning().c_str());
        return def;
    }
}

int KConfigReader::GetIntDef(const char* name, int def) const {
    return WithDefault(
        def, [&] { return GetInteger(name); },
        [&] {
            return rozozi::fstring("Default value (%d) used for configuration [%s][%s]", def,
                                   GetConfigFileName(), name);
        });
}

int KConfigReader::GetHexDef(const char* name, int def) const {
    return WithDefault(
        def, [&] { return GetHexadecimal(name); },
        [&] {
            return rozozi::fstring("Default value (0x%X) used for configuration [%s][%s]", def,
                                   GetConfigFileName(), name);
        });
}

double KConfigReader::GetDoubleDef(const char* name, double def) {
    return WithDefault(
        def, [&] { return GetDouble(name); },
        [&] {
            return rozozi::fstring("Default value (%f) used for configuration [%s][%s]", def,
                                   GetConfigFileName(), name);
        });
}

bool KConfigReader::GetBoolDef(const char* name, bool def) const {
    return WithDefault(
        def,
        [&] {
            if (strcmp(Search(name).Value(), "@") == 0)
                throw KValueUndefinedException(Owner(), "");
            return GetBool(name);
        },
        [&] {
            return rozozi::fstring("Default value (%s) used for configuration [%s][%s]",
                                   def ? "true" : "false", GetConfigFileName(), name);
        });
}

const char* KConfigReader::GetStringDef(const char* name, const char* def) const {
    return WithDefault(
        def,
        [&] {
            const char* value = GetString(name);
            if (strcmp(value, "@") == 0)
                throw KValueUndefinedException(Owner(), "");
            return value;
        },
        [&] {
            return rozozi::fstring("Default value (\"%s\") used for configuration [%s][%s]",
                                   def ? def : "", GetConfigFileName(), name);
        });
}

int KConfigReader::GetStringAtPos(const char* name, char* out, int position) const {
    KConfigItem* item = Find(name);
    if (!item || position < 0)
        return 0;
    const char* field = item->Value();
    for (int i = 0; i < position; ++i) {
        field = strchr(field, ',');
        if (!field)
            return 0;
        ++field;
    }
    size_t length = strcspn(field, ",");
    if (length == 0)
        return 0;
    CopyField(out, field, length);
    return 1;
}

int KConfigReader::IsContained(const char* name, int number) const {
    KConfigItem* item = Find(name);
    if (!item)
        return 0;
    for (const char* field = item->Value();; ++field) {
        size_t length = strcspn(field, ",");
        if (length > 0 && field[0] != '@') {
            rozozi::kstring text(field, length);
            if (static_cast<int>(strtol(text.c_str(), nullptr, 10)) == number)
                return 1;
        }
        field += length;
        if (*field == '\0')
            return 0;
    }
}

void KConfigReader::GetFieldList(const char* name, KConfigReader* target) const {
    const char* field = Search(name).Value();
    if (!target)
        return;
    for (;; ++field) {
        size_t length = strcspn(field, ",");
        if (length > 0) {
            char text[KConfigItem::FieldSize];
            CopyField(text, field, length);
            target->AddItem(KHostSystem::StrTrim(text), "");
        }
        field += length;
        if (*field == '\0')
            return;
    }
}
