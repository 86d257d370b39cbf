// Configuration files of name=value lines, whole or one [section] of them,
// read from disk and looked into with every typed getter.

#include <exception>
#include <string>

#include "FuzzInput.h"
#include "FuzzNoFakeStack.h"
#include "FuzzTempFile.h"
#include "ROzozi/KConfigReader.h"

namespace {

// Names come from the reader's own items, so the getters are asked for entries the loaded file
// really holds.
void ReadItems(KConfigReader& reader) {
    for (unsigned i = 0; i < reader.Count(); ++i) {
        const KConfigItem* item = reader.GetItem(i);
        if (!item || item->IsKeptLine()) continue;
        const char* name = item->Name();
        char field[KConfigItem::FieldSize];
        // Each getter has its own try, so a value refused by one still reaches the others; an
        // exception not derived from KBaseException escapes and ends the run as a crash.
        try { reader.GetString(name); } catch (const KBaseException&) {}
        try { reader.GetInteger(name); } catch (const KBaseException&) {}
        try { reader.GetHexadecimal(name); } catch (const KBaseException&) {}
        try { reader.GetDouble(name); } catch (const KBaseException&) {}
        try { reader.GetBool(name); } catch (const KBaseException&) {}
        // The position runs from 0 to 3 with the item's index: item 6 asks for position 2, whether
        // or not its value has that many fields.
        try { reader.GetStringAtPos(name, field, static_cast<int>(i % 4)); } catch (const KBaseException&) {}
        try { reader.IsContained(name, static_cast<int>(i)); } catch (const KBaseException&) {}
        try {
            KConfigReader fields;
            reader.GetFieldList(name, &fields);
        } catch (const KBaseException&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    // A section name chosen by the input: up to its first line end.
    std::string section;
    // The name is consumed in either mode. After 40 characters without a line end, the next byte
    // already belongs to the file.
    while (input.Left() > 0 && section.size() < 40) {
        const char c = static_cast<char>(input.Byte());
        if (c == '\n') break;
        section += c;
    }
    const std::string path = fuzz::WriteTempFile("fuzz.cfg", input.Rest());
    KConfigReader reader;
    try {
        // With bit 0 set, input 01 'a' 'b' LF loads section "ab" from the bytes after the LF.
        if (mode & 1)
            reader.LoadSection(path.c_str(), section.c_str());
        else
            reader.LoadFile(path.c_str(), false);
    } catch (const KBaseException&) {
        // A refused file is a normal outcome, and its partly filled reader is not looked into.
        return 0;
    }
    ReadItems(reader);
    return 0;
}
