#include "libbdi/KVpd.h"

#include <algorithm>
#include <cstring>

#include "ROzozi/KBaseException.h"

namespace {

struct KindLayout {
    KVPD_Device_Type type;
    const char* name;
    uint32_t internalSize;
    int32_t extraSize;
    int32_t identificationOffset;
    int32_t fieldsOffset;
};

constexpr KindLayout kKinds[] = {
    {KVPD_PCI9030, "PCI9030", 256, 0, 12, 136},
    {KVPD_PEX8311, "PEX8311", 256, 0, 68, 136},
    {KVPD_USB_BOARD, "USB_BOARD", 132, 4, 128, 0},
    {KVPD_USB_WATCHDOG, "USB_WATCHDOG", 132, 4, 128, 0},
};

struct FieldLayout {
    const char* name;
    unsigned int size;
};

// Packed in this order from the fields offset, 27 bytes in all.
constexpr FieldLayout kFields[KVpd::kFieldCount] = {
    {"VpdVersion", 1}, {"BoardType", 2}, {"SerialNumber", 3},     {"BoardVersion", 1},
    {"Reserved", 4},   {"CheckSum", 4},  {"ChannelLinkCount", 8}, {"BoardResources", 4},
};

// ISO 8859-1, as the readers of this message expect it.
constexpr const char* kUnknownKind =
    "N\xE3o foi poss\xEDvel identificar interface de comunica\xE7\xE3o de uma ou mais placas!";

// Legacy layout marks, relative to the fields offset.
constexpr int kSignatureAt[] = {59, 58, 61, 60, 63};
constexpr char kSignature[] = "PELMO";
constexpr int kLegacyMarkAt = 118;
constexpr uint8_t kLegacyMark[] = {0x3C, 0x01};
constexpr int kLegacyDigitsAt[] = {94, 97, 96, 99, 98};

constexpr uint32_t kCheckSumSeed = 0x7E4D;

const KindLayout& LayoutOf(KVPD_Device_Type type) {
    for (const auto& kind : kKinds)
        if (kind.type == type)
            return kind;
    throw KBaseException(rozozi::kstring(kUnknownKind));
}

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

const char* KVpdDeviceTypeName(unsigned int type) {
    for (const auto& kind : kKinds)
        if (unsigned(kind.type) == type)
            return kind.name;
    return "unknown";
}

KVpd::KVpd(KVPD_Device_Type type, void* ctx) : context(ctx), deviceType(type) {
    const KindLayout& kind = LayoutOf(type);
    internalSize = kind.internalSize;
    extraSize = kind.extraSize;
    fieldsOffset = kind.fieldsOffset;
    identificationOffset = kind.identificationOffset;
    image.assign(internalSize, 0);
    for (int i = 0; i < kFieldCount; ++i)
        RegisterField(kFields[i].name, kFields[i].size, i);
    channelCounts = Bytes("ChannelLinkCount").data();
    identification = 0;
    CleanInfo();
}

KVpd::~KVpd() = default;

void KVpd::RegisterField(const char* name, unsigned int size, int index) {
    Field& field = fields.at(index);
    field.name.assign(name, strnlen(name, kNameLimit));
    field.bytes.assign(size, 0);
    field.size = size;
}

int KVpd::FieldIndex(const char* name) const {
    for (int i = 0; i < fieldCount; ++i)
        if (fields[i].name == name)
            return i;
    throw KBaseException(rozozi::kstring("Erro lendo campos do VPD."));
}

void KVpd::CleanInfo() {
    for (auto& field : fields)
        std::fill(field.bytes.begin(), field.bytes.end(), 0);
}

bool KVpd::IsLegacyImage() const {
    const uint8_t* base = image.data() + fieldsOffset;
    for (size_t i = 0; i < std::size(kSignatureAt); ++i)
        if (base[kSignatureAt[i]] != uint8_t(kSignature[i]))
            return false;
    return base[kLegacyMarkAt] == kLegacyMark[0] && base[kLegacyMarkAt + 1] == kLegacyMark[1];
}

// The older generation stores only a five-digit serial; every other field is
// made up from it so that the readers answer as for a current image.
void KVpd::LoadLegacyImage() {
    const uint8_t* base = image.data() + fieldsOffset;
    uint32_t serial = 0;
    for (int at : kLegacyDigitsAt)
        serial = serial * 10 + uint32_t(base[at] - '0');
    serial %= 65536;
    CleanInfo();
    std::fill(image.begin(), image.end(), 0);
    auto& serialBytes = Bytes("SerialNumber");
    serialBytes[0] = uint8_t(serial);
    serialBytes[1] = uint8_t(serial >> 8);
    const uint16_t type = serial == 0 ? 0x0100 : serial < 110 ? 0x0000 : 0x0001;
    auto& typeBytes = Bytes("BoardType");
    typeBytes[0] = uint8_t(type);
    typeBytes[1] = uint8_t(type >> 8);
    auto& counts = Bytes("ChannelLinkCount");
    counts[0] = 30;
    counts[1] = 30;
}

void KVpd::LoadFromBuffer(unsigned char* source) {
    CleanInfo();
    std::memcpy(image.data(), source, internalSize);
    identification = ReadLe32(image.data() + identificationOffset);
    if (IsLegacyImage()) {
        LoadLegacyImage();
    } else {
        const uint8_t* from = image.data() + fieldsOffset;
        for (auto& field : fields) {
            std::memcpy(field.bytes.data(), from, field.size);
            from += field.size;
        }
    }
    UpdateBoardInfo();
}

void KVpd::UpdateBoardInfo() {
    try {
        const auto& serial = Bytes("SerialNumber");
        const auto& type = Bytes("BoardType");
        vpdVersion = Bytes("VpdVersion")[0];
        boardVersion = Bytes("BoardVersion")[0];
        serialNumber = uint16_t(serial[0] | serial[1] << 8);
        year = serial[2];
        boardSubType = type[0];
        boardType = type[1];
    } catch (const KBaseException&) {
        // Only a programming error names an unknown field; the cached values
        // keep what they held.
    }
}

unsigned char KVpd::GetChannelCount(unsigned char slot) const {
    return slot < 8 ? channelCounts[slot] : 0;
}

unsigned int KVpd::GetCheckSum() const {
    const int stored = FieldIndex("CheckSum");
    uint32_t s = kCheckSumSeed;
    for (int i = 0; i < fieldCount; ++i) {
        if (i == stored)
            continue;
        for (uint8_t b : fields[i].bytes)
            s = (s + b) ^ b;
    }
    return s;
}

unsigned int KVpd::GetCheckSumEeprom() const {
    return ReadLe32(Bytes("CheckSum").data());
}

int KVpd::GetResources() const {
    return int(ReadLe32(Bytes("BoardResources").data()));
}

void KVpd::SetResInfo(unsigned char* resources, unsigned char* counts) {
    std::memcpy(Bytes("ChannelLinkCount").data(), counts, 8);
    std::memcpy(Bytes("BoardResources").data(), resources, 4);
}

void KVpd::SetBoardInfo(unsigned char version, unsigned char boardVer, unsigned char type,
                        unsigned char subtype, unsigned short serial, unsigned char yr,
                        unsigned int reserved) {
    Bytes("VpdVersion")[0] = version;
    Bytes("BoardVersion")[0] = boardVer;
    auto& typeBytes = Bytes("BoardType");
    typeBytes[0] = subtype;
    typeBytes[1] = type;
    auto& serialBytes = Bytes("SerialNumber");
    serialBytes[0] = uint8_t(serial);
    serialBytes[1] = uint8_t(serial >> 8);
    serialBytes[2] = yr;
    auto& reservedBytes = Bytes("Reserved");
    for (int i = 0; i < 4; ++i)
        reservedBytes[i] = uint8_t(reserved >> (8 * i));
}

void KVpd::UpdateBuffer(void* target) const {
    // A blank memory (no identification word) is never written.
    if (identification == 0)
        return;
    uint8_t* to = static_cast<uint8_t*>(target) + fieldsOffset;
    for (const auto& field : fields) {
        std::memcpy(to, field.bytes.data(), field.size);
        to += field.size;
    }
}

// Writing an image back to a board's memory has no user; nothing is written.
int KVpd::Save(unsigned char*, unsigned int, unsigned int* written) {
    if (written)
        *written = 0;
    return 4;
}
