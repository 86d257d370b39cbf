/*
 * Converts between an in-memory list of id-tagged fields and the checksummed flash image, and
 * reads typed values out of that list. Parse replaces the list with what an image holds, Build
 * writes the list back as an image, and both rely on Checksum so that they agree on which bytes
 * count. The property getters go through Word, which picks the first match from View. Format
 * errors raise rozozi::KException, while a missing or short property raises
 * KTemplateException<EnvError>, so callers can tell a bad image from an absent value.
 */
#include "board/Common/KNvpd/KNvpd.h"

#include <zlib.h>

#include <algorithm>

namespace {

// The raising place of the container's format errors, as the module's
// system log reports them.
constexpr const char* kSource = "Common/KNvpd/KNvpd";
// A macro rather than a function, so that __LINE__ is the line that raises; __VA_OPT__ drops the
// comma when a message has no arguments.
#define NVPD_THROW(fmt, ...) \
    throw rozozi::KException(rozozi::KSourceLocation{kSource, __LINE__}, fmt __VA_OPT__(, ) __VA_ARGS__)

constexpr size_t kChecksumOffset = 4;
constexpr size_t kCountOffset = 8;

// The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit. Bytes 20 10 11 19 give 0x20101119.
uint32_t ReadWord(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

uint8_t* WriteWord(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
    return at + 4;
}

struct KBoardRow {
    const char* name;
    uint32_t offset, size;
};
constexpr KBoardRow kBoards[] = {
    {"pelmo_am17_01", 8192, 4096},       {"pelmo_am17_01_zrp", 8192, 4096},
    {"pelmo_am17_nonsense", 1024, 2048}, {"pelmo_bone_01", 16384, 4096},
    {"pelmo_zynq_01", 16384, 4096},
};

}  // namespace

KNvpd::KNvpd() {
    for (const KBoardRow& row : kBoards)
        boards.emplace(row.name, std::make_pair(row.offset, row.size));
}

std::pair<uint32_t, uint32_t> KNvpd::BoardBase(const rozozi::kstring& boardName) const {
    const auto row = boards.find(boardName);
    if (row == boards.end())
        NVPD_THROW("Invalid Board");
    return row->second;
}

uint32_t KNvpd::Checksum(const uint8_t* bytes, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC runs over bytes 0 to 3 and resumes at byte 8. A length of 4 to 8 therefore covers
    // the first four bytes only, and a shorter one just what is there.
    crc = crc32(crc, bytes, uInt(std::min(length, kChecksumOffset)));
    if (length > kCountOffset)
        crc = crc32(crc, bytes + kCountOffset, uInt(length - kCountOffset));
    return uint32_t(crc);
}

bool KNvpd::Parse(const uint8_t* bytes, size_t size) {
    if (size < HeaderSize)
        NVPD_THROW("Invalid VPD Buffer size");
    if (ReadWord(bytes) != VersionMark)
        NVPD_THROW("Invalid VPD version");
    const uint32_t stored = ReadWord(bytes + kChecksumOffset);
    const uint32_t count = ReadWord(bytes + kCountOffset);
    // Cleared only after the header checks, so a short buffer or a foreign mark leaves the
    // previous list in place.
    fields.clear();
    size_t position = HeaderSize;
    for (uint32_t k = 0; k < count; ++k) {
        // Position never exceeds size here, so the subtraction cannot wrap. Both bounds are tested
        // by subtracting, because adding a length read from the image could overflow a 32-bit
        // size_t.
        if (size - position < FieldHeaderSize)
            NVPD_THROW("VPD is buffer too short, current position[%i] > buffer size[%i]",
                       int(position), int(size));
        const uint32_t id = ReadWord(bytes + position);
        const uint32_t length = ReadWord(bytes + position + 4);
        if (size - position - FieldHeaderSize < length)
            NVPD_THROW("VPD is buffer too short, current field size[%i] pos[%i] pass buffer end[%i]",
                       int(length), int(position), int(size));
        Append(id, bytes + position + FieldHeaderSize, length);
        position += FieldHeaderSize + length;
    }
    // The fields decide where the image ends, so spare flash behind the last one does not enter
    // the checksum.
    return Checksum(bytes, position) == stored;
}

size_t KNvpd::Size() const {
    size_t size = HeaderSize;
    for (const Field& field : fields)
        size += FieldHeaderSize + field.data.size();
    return size;
}

size_t KNvpd::Build(uint8_t* buffer, size_t capacity) const {
    const size_t needed = Size();
    if (capacity < needed)
        NVPD_THROW("VPD is buffer too short, VPD Size");
    uint8_t* at = WriteWord(buffer, VersionMark);
    // Holds the checksum's place; the real value goes in last, once the count and fields it covers
    // are written.
    at = WriteWord(at, 0);
    at = WriteWord(at, uint32_t(fields.size()));
    for (const Field& field : fields) {
        at = WriteWord(at, field.id);
        at = WriteWord(at, uint32_t(field.data.size()));
        at = std::copy(field.data.begin(), field.data.end(), at);
    }
    WriteWord(buffer + kChecksumOffset, Checksum(buffer, needed));
    return needed;
}

void KNvpd::Append(uint32_t id, const uint8_t* data, size_t length) {
    fields.push_back(Field{id, std::vector<uint8_t>(data, data + length)});
}

void KNvpd::AppendWords(uint32_t id, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> data(words.size() * 4);
    uint8_t* at = data.data();
    for (uint32_t word : words)
        at = WriteWord(at, word);
    Append(id, data);
}

// The pointers lead into the list itself. Appending keeps them valid, as std::list does not move
// its elements, but Clear, Parse or the end of the object leaves them dangling.
std::vector<const KNvpd::Field*> KNvpd::View(uint32_t id) const {
    std::vector<const Field*> view;
    for (const Field& field : fields)
        if (field.id == id)
            view.push_back(&field);
    return view;
}

uint32_t KNvpd::Word(uint32_t id, const char* property) const {
    const std::vector<const Field*> view = View(id);
    // A field too short for a word holds no value: reading on would run
    // past its data.
    if (view.empty() || view.front()->data.size() < 4)
        throw KTemplateException<EnvError>("couldn't get property '%s' from VPD", property);
    return ReadWord(view.front()->data.data());
}

uint32_t KNvpd::GetSerialNumber() const {
    return Word(SerialNumber, "serial number");
}

uint32_t KNvpd::GetSerialYear() const {
    return Word(SerialYear, "serial year");
}

uint32_t KNvpd::GetBaseBoardType() const {
    return Word(BaseBoardType, "base board type");
}

uint32_t KNvpd::GetBaseResourceCount() const {
    return Word(BaseResourceCount, "base resource count");
}

uint32_t KNvpd::GetVoipResourceCount() const {
    return Word(VoipResourceCount, "voip resource count");
}

// The fallback stands in for an absent field only; a field that is present but shorter than four
// bytes still raises.
uint32_t KNvpd::GetVoipResourceCount(uint32_t fallback) const {
    return View(VoipResourceCount).empty() ? fallback : GetVoipResourceCount();
}

uint32_t VpdWord(const KNvpd::Field& field, size_t k) {
    // Word k ends at byte (k + 1) * 4: in a field of 12 bytes k = 2 needs exactly 12 and is read,
    // k = 3 needs 16 and raises.
    if (field.data.size() < (k + 1) * 4)
        throw KTemplateException<EnvError>("VPD ResID %i, index out of bounds [%i]", int(field.id),
                                           int(k));
    return ReadWord(field.data.data() + k * 4);
}
