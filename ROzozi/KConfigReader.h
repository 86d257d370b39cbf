#pragma once
// Reader and writer of small name=value text files, either a whole file or
// one [section] of it, with typed lookups and defaults. Names are compared
// without regard to the case of ASCII letters; the value "@" means
// undefined.

#include "ROzozi/KBaseException.h"
#include "ROzozi/KList.h"
#include "ROzozi/kstring.h"

class KConfigReader;

// Every message raised with the reader ends with "(config[<file name>])".
rozozi::kstring KExceptionOwnerDescription(const KConfigReader& reader);

class KItemNotFoundException : public KTemplateException<KConfigReader> {
public:
    KItemNotFoundException(KConfigReader* reader, const rozozi::kstring& text)
        : KTemplateException<KConfigReader>(reader, "%s", text.c_str()) {}
};

class KValueUndefinedException : public KTemplateException<KConfigReader> {
public:
    KValueUndefinedException(KConfigReader* reader, const rozozi::kstring& text)
        : KTemplateException<KConfigReader>(reader, "%s", text.c_str()) {}
};

// One item: a 100-byte name field followed by a 100-byte value field, each
// NUL-terminated. A name that begins with '>' marks a kept line, whose whole
// text (line end included) fills the block; no lookup finds it.
struct KConfigItem {
    static constexpr unsigned FieldSize = 100;
    char text[2 * FieldSize];

    char* Name() { return text; }
    const char* Name() const { return text; }
    char* Value() { return text + FieldSize; }
    const char* Value() const { return text + FieldSize; }
    bool IsKeptLine() const { return text[0] == '>'; }
};
static_assert(sizeof(KConfigItem) == 200);

class KConfigReader : public KList {
public:
    static constexpr unsigned MaxFileName = 255;
    static constexpr unsigned MaxText = KConfigItem::FieldSize - 1;

    KConfigReader() = default;
    void Clear() override;
    ~KConfigReader() override;

    virtual void LoadFile(const rozozi::kstring& path) { LoadFile(path.c_str(), false); }
    // Appends the items of the whole file; no section syntax.
    virtual void LoadFile(const char* path, bool create);
    // Replaces the items with those of one section.
    virtual void LoadSection(const char* path, const char* section);
    virtual void SaveFile();
    virtual void Warning(const char* text) const;

    void SetConfigFileName(const char* name);
    const char* GetConfigFileName() const { return fileName.c_str(); }

    KConfigItem& Search(const char* name) const;  // first item of that name
    bool ValueExists(const char* name) const;
    void SetValue(const char* name, const char* value);

    const char* GetString(const char* name) const;
    int GetInteger(const char* name) const;
    int GetHexadecimal(const char* name) const;
    double GetDouble(const char* name);
    bool GetBool(const char* name) const;

    int GetIntDef(const char* name, int def) const;
    int GetHexDef(const char* name, int def) const;
    double GetDoubleDef(const char* name, double def);
    bool GetBoolDef(const char* name, bool def) const;
    const char* GetStringDef(const char* name, const char* def) const;

    // out must hold 100 bytes.
    int GetStringAtPos(const char* name, char* out, int position) const;
    int IsContained(const char* name, int number) const;
    void GetFieldList(const char* name, KConfigReader* target) const;

    void vWarning(const char* fmt, ...) const KPRINTF_FORMAT(2, 3);

    // Item access in file order (index below Count()).
    const KConfigItem* GetItem(unsigned index) const;

protected:
    KConfigItem* AddItem(const char* name, const char* value);
    KConfigItem* Find(const char* name) const;
    KConfigReader* Owner() const { return const_cast<KConfigReader*>(this); }

private:
    void AddFileLine(const char* line);
    void AddSectionLine(const char* line);
    // The text after a number: "@" is undefined, nothing read is invalid.
    void CheckNumber(const char* name, const char* value, const char* end) const;
    // A getter with a default: a missing item warns with the text that
    // warning() builds and gives def, an undefined value gives def quietly.
    template <typename T, typename Getter, typename Warner>
    T WithDefault(T def, Getter get, Warner warning) const;

    rozozi::kstring fileName;
};
