#pragma once
// The identification data of a module: a small binary image in a flash
// partition holding the serial number, year, board type, resource counts and
// declared modules as a list of fields. The image, all integers big-endian:
//   u32 version mark 0x20101119, u32 CRC-32, u32 field count,
//   then per field u32 resource id, u32 length n and n data bytes.
// The CRC-32 (IEEE 802.3, zlib's) covers the whole image except the four
// checksum bytes themselves, which are skipped.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

// Tag of the errors of the board environment (a property missing from the
// identification data among them).
struct EnvError {};

class KNvpd {
public:
    static constexpr uint32_t VersionMark = 0x20101119;
    static constexpr size_t HeaderSize = 12;
    static constexpr size_t FieldHeaderSize = 8;

    // Resource ids read by the board environment.
    enum Resource : uint32_t {
        SerialNumber = 1,
        SerialYear = 2,
        BaseBoardType = 4,
        DeclaredModule = 5,
        BaseResourceCount = 6,
        ModemDevice = 8,
        ProductType = 9,
        FpgaType = 10,
        VoipResourceCount = 11,
    };

    struct Field {
        uint32_t id = 0;
        std::vector<uint8_t> data;
        bool operator==(const Field&) const = default;
    };
    using FieldList = std::list<Field>;

    KNvpd();

    // (flash offset, image area size) of the board's image; an unknown name
    // raises rozozi::KException "Invalid Board".
    std::pair<uint32_t, uint32_t> BoardBase(const rozozi::kstring& boardName) const;

    // True when the image is well formed and its checksum matches, false
    // when only the checksum differs; a malformed image raises
    // rozozi::KException. The list holds the fields read either way.
    bool Parse(const uint8_t* bytes, size_t size);
    // Writes the image of the list; its size. A smaller capacity raises.
    size_t Build(uint8_t* buffer, size_t capacity) const;
    size_t Size() const;
    // The CRC-32 of the first length bytes, offsets 4 to 7 skipped.
    static uint32_t Checksum(const uint8_t* bytes, size_t length);

    void Clear() { fields.clear(); }
    void Append(uint32_t id, const uint8_t* data, size_t length);
    void Append(uint32_t id, const std::vector<uint8_t>& data) {
        Append(id, data.data(), data.size());
    }
    // A field holding one big-endian word, or several.
    void AppendWord(uint32_t id, uint32_t value) { AppendWords(id, {value}); }
    void AppendWords(uint32_t id, std::initializer_list<uint32_t> words);
    FieldList Fields() const { return fields; }

    // The fields with the id, in list order.
    std::vector<const Field*> View(uint32_t id) const;

    // Typed readers: the first four bytes of the first field with the id,
    // big-endian; no such field raises KTemplateException<EnvError>
    // "couldn't get property '%s' from VPD", and so does a field shorter
    // than a word (its bytes would not hold the value).
    uint32_t GetSerialNumber() const;
    uint32_t GetSerialYear() const;
    uint32_t GetBaseBoardType() const;
    uint32_t GetBaseResourceCount() const;
    uint32_t GetVoipResourceCount() const;
    uint32_t GetVoipResourceCount(uint32_t fallback) const;
    // The same for any id, named by property in the error.
    uint32_t Word(uint32_t id, const char* property) const;

private:
    FieldList fields;
    std::map<rozozi::kstring, std::pair<uint32_t, uint32_t>> boards;
};

// The big-endian word at index k of a field's data; a word beyond the data
// raises KTemplateException<EnvError> "VPD ResID %i, index out of bounds [%i]".
uint32_t VpdWord(const KNvpd::Field& field, size_t k);
