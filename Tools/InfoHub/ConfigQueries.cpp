// The configuration queries (devices, links, channels, the API and the
// Ethernet-attached modules), the device type, and the commands.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/InfoHub.h"

namespace infohub {

using rozozi::kstring;

namespace {

int Number(const std::string& text) {
    return KHostSystem::AtoI(text.c_str());
}

template <typename... Names>
bool Is(const std::string& field, Names... names) {
    return ((field == names) || ...);
}

int32_t WordAt(const uint8_t* record, size_t offset) {
    int32_t word;
    memcpy(&word, record + offset, sizeof word);
    return word;
}

kstring TextAt(const uint8_t* record, size_t offset, size_t size) {
    const char* text = reinterpret_cast<const char*>(record + offset);
    return kstring(text, strnlen(text, size));
}

// Byte offsets of the link configuration record.
constexpr size_t kLinkSignaling = 0;
constexpr size_t kLinkReceivingClock = 16;
constexpr size_t kLinkName = 44;
constexpr size_t kLinkNameSize = 2048;
constexpr size_t kApiVersionText = 24;
constexpr int kMaxBlockLink = 3;
constexpr int kChannelsPerLink = 30;

// A device's splitting into its number and the field after it: the
// DEVICE.FIELD paths of the device and module records.
struct DeviceField {
    explicit DeviceField(const query::KQuery& query) {
        const query::KQuery at(query.rest);
        device = Number(at.head);
        field = at.rest;
        InfoHub::DiscardSubQueries(field);
    }
    int device;
    kstring field;
};

// DEVICE.NUMBER.FIELD: a link's or a channel's path.
struct ObjectField {
    ObjectField(const query::KQuery& query, QueryType type) {
        const query::KQuery at(query.rest);
        device = Number(at.head);
        field = at.rest;
        number = FromSnmp(Number(InfoHub::ExtractSubquery(field)), type);
        InfoHub::DiscardSubQueries(field);
    }
    int device;
    int number;
    kstring field;
};

// The module string: one E1 prefix for the framer groups, then one piece
// per whole group of 8 FXS, 2 GSM or 4 FXO channels.
kstring ModuleString(const VX9_OBX_CONFIG& obx) {
    static const char* const kE1Prefixes[] = {"", "30E1/", "60E1/", "60E1/30E1/", "60E1/60E1/"};
    int e1Groups = 0;
    kstring pieces;
    for (const auto& group : obx.Groups) {
        if (group.ChannelCount == 0)
            break;
        const char* piece = nullptr;
        int size = 0;
        switch (group.Signaling) {
            case ksigAnalogFxs:
                piece = "8FXS/", size = 8;
                break;
            case ksigGsm:
                piece = "2GSM/", size = 2;
                break;
            case ksigAnalogFxo:
                piece = "4FXO/", size = 4;
                break;
            default:
                ++e1Groups;
                break;
        }
        for (int n = 0; piece && n < group.ChannelCount / size; ++n)
            pieces += piece;
    }
    const kstring prefix = e1Groups < 5 ? kE1Prefixes[e1Groups] : "";
    return prefix + pieces;
}

kstring GsmChannels(const VX9_OBX_CONFIG& obx) {
    kstring list;
    int first = 0;
    for (const auto& group : obx.Groups) {
        if (group.Signaling == ksigGsm)
            for (int n = 0; n < group.ChannelCount; ++n)
                list.AppendFormat("%d,", first + n);
        first += group.ChannelCount;
    }
    return list;
}

int SendCommand(int device, int32_t object, int32_t code, void* params = nullptr) {
    VX9_COMMAND command{object, code, params};
    return vx9SendCommand(device, &command);
}

// strtoul with automatic base, as the SIM selection reads its numbers:
// false for a piece without a number and for the all-ones value.
bool ReadUnsigned(const kstring& piece, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = strtoull(piece.c_str(), &end, 0);
    if (end == piece.c_str() || errno == ERANGE)
        return false;
    return value < 0xFFFFFFFFull;
}

std::vector<kstring> DottedPieces(const kstring& text) {
    std::vector<kstring> pieces;
    size_t position = 0;
    for (;;) {
        const size_t dot = text.find('.', position);
        std::string piece =
            text.substr(position, dot == kstring::npos ? kstring::npos : dot - position);
        const size_t first = piece.find_first_not_of(" \t\r\n\f\v");
        const size_t last = piece.find_last_not_of(" \t\r\n\f\v");
        if (first != std::string::npos)
            pieces.emplace_back(piece.substr(first, last - first + 1));
        if (dot == kstring::npos)
            return pieces;
        position = dot + 1;
    }
}

}  // namespace

int InfoHub::parseConfig(query::KQuery query, kstring& answer, QueryType type) {
    const query::KQuery group(query.rest);
    const std::string& name = group.head;
    if (Is(name, "Device", "1"))
        return parseDeviceConfig(group, answer);
    if (Is(name, "Link", "2"))
        return parseLinkConfig(group, answer, type, false);
    if (Is(name, "Channel", "3"))
        return parseChannelConfig(group, answer, type);
    if (Is(name, "Api", "5"))
        return parseApiConfig(group, answer);
    if (Is(name, "OBX", "6"))
        return parseOBXConfig(group, answer);
    if (Is(name, "LinkHI", "7"))
        return parseLinkConfig(group, answer, type, true);
    return ksFail;
}

int InfoHub::parseDeviceConfig(query::KQuery query, kstring& answer) {
    const DeviceField path(query);
    VX9_DEVICE_CONFIG config{};
    if (vx9GetDeviceConfig(path.device, kDeviceObject + unsigned(path.device), &config,
                           sizeof config) != ksSuccess)
        return ksFail;
    struct Row {
        const char* name;
        const char* alias;
        int32_t VX9_DEVICE_CONFIG::*word;
    };
    static const Row kRows[] = {
        {"LinkCount", "1", &VX9_DEVICE_CONFIG::LinkCount},
        {"ChannelCount", "2", &VX9_DEVICE_CONFIG::ChannelCount},
        {"EnabledChannelCount", "3", &VX9_DEVICE_CONFIG::EnabledChannelCount},
        {"DeviceModel", "7", &VX9_DEVICE_CONFIG::DeviceModel},
        {"VoIPChannelCount", "12", &VX9_DEVICE_CONFIG::VoIPChannelCount},
        {"SerialNumber", "16", &VX9_DEVICE_CONFIG::SerialNumber},
    };
    for (const Row& row : kRows)
        if (Is(path.field, row.name, row.alias)) {
            answer.Format("%d", config.*row.word);
            return ksSuccess;
        }
    return ksFail;
}

int InfoHub::parseLinkConfig(query::KQuery query, kstring& answer, QueryType type, bool hi) {
    const ObjectField path(query, type);
    uint8_t record[kLinkConfigSize] = {};
    const int result = vx9GetDeviceConfig(
        path.device, unsigned(path.number) + (hi ? kHiLinkOffset : 0), record, sizeof record);
    if (result != ksSuccess)
        return result;
    const kstring& field = path.field;
    if (Is(field, "Signaling", "1"))
        answer.Format("%d", WordAt(record, kLinkSignaling));
    else if (Is(field, "Name", "7"))
        answer = TextAt(record, kLinkName, kLinkNameSize);
    else if (Is(field, "OperatingMode", "8")) {
        kstring text;
        text.Format("link.%d.%d.OperatingMode", path.device, path.number);
        // An API that cannot tell leaves the answer empty.
        ApiQuery(text, answer);
    } else if (Is(field, "ReceivingClock", "9"))
        answer.Format("%d", WordAt(record, kLinkReceivingClock));
    else
        return ksFail;
    return ksSuccess;
}

int InfoHub::parseChannelConfig(query::KQuery query, kstring& answer, QueryType type) {
    const ObjectField path(query, type);
    uint8_t record[kChannelConfigSize] = {};
    if (vx9GetDeviceConfig(path.device, kChannelObject + unsigned(path.number), record,
                           sizeof record) != ksSuccess ||
        !Is(path.field, "Signaling", "1"))
        return ksFail;
    answer.Format("%d", WordAt(record, 0));
    return ksSuccess;
}

int InfoHub::parseApiConfig(query::KQuery query, kstring& answer) {
    const std::string field = query::KQuery(query.rest).head;
    uint8_t record[kApiConfigSize] = {};
    if (vx9GetDeviceConfig(0, kApiConfigObject, record, sizeof record) != ksSuccess)
        return ksFail;
    if (Is(field, "StrVersion", "7")) {
        answer = TextAt(record, kApiVersionText, sizeof record - kApiVersionText);
        return ksSuccess;
    }
    if (Is(field, "R2Country", "8"))
        return ApiQuery("vx9.Config.Api.R2Country", answer) == ksSuccess ? ksSuccess : ksFail;
    return ksFail;
}

int InfoHub::parseOBXConfig(query::KQuery query, kstring& answer) {
    const DeviceField path(query);
    VX9_OBX_CONFIG obx{};
    if (vx9GetDeviceConfig(path.device, kObxObject + unsigned(path.device), &obx, sizeof obx) !=
        ksSuccess)
        return ksFail;
    if (Is(path.field, "String", "1"))
        answer = ModuleString(obx);
    else if (Is(path.field, "GSMChannels", "2"))
        answer = GsmChannels(obx);
    else if (Is(path.field, "IP", "3"))
        answer = kstring(obx.Address, strnlen(obx.Address, sizeof obx.Address));
    else
        return ksFail;
    return ksSuccess;
}

int InfoHub::parseDeviceType(query::KQuery query, kstring& answer) {
    const int type = vx9GetDeviceType(Number(query.rest));
    if (type < 0)
        return ksNotConnected;
    answer.Format("%d", type);
    return ksSuccess;
}

int InfoHub::parseCommand(query::KQuery command, kstring& answer) {
    if (command.head != "vx9")
        return ksFail;
    const query::KQuery named(command.rest);
    const query::KQuery target(named.rest);
    const int device = Number(target.head);
    const int object = Number(target.rest);
    struct Row {
        const char* name;
        int32_t code;
    };
    static const Row kPlainCommands[] = {
        {"ResetLink", CM_RESET_LINK},
        {"ClearLinkErrorCounter", CM_CLEAR_LINK_ERROR_COUNTER},
        {"ResetModem", CM_RESET_MODEM},
        {"ClearChannelStats", CM_CLEAR_CHANNEL_STATS},
    };
    for (const Row& row : kPlainCommands)
        if (named.head == row.name)
            return SendCommand(device, object, row.code);
    if (named.head == "BlockLink")
        return BlockLink(device, object);
    if (named.head == "GSM")
        return runGSMCommand(named, answer);
    return ksFail;
}

int InfoHub::BlockLink(int device, int link) {
    if (link < 0 || link > kMaxBlockLink)
        return ksFail;
    uint8_t record[kLinkConfigSize] = {};
    const int result = vx9GetDeviceConfig(device, unsigned(link), record, sizeof record);
    if (result != ksSuccess)
        return result;
    const int32_t signaling = WordAt(record, kLinkSignaling);
    if (signaling == ksigIsdnUser || signaling == ksigIsdnNetwork)
        return SendCommand(device, link, CM_ISDN_DISABLE_LINK);
    int last = ksSuccess;
    for (int channel = link * kChannelsPerLink; channel < (link + 1) * kChannelsPerLink; ++channel)
        last = SendCommand(device, channel, CM_LOCK_INCOMING);
    return last;
}

int InfoHub::runGSMCommand(query::KQuery command, kstring&) {
    const query::KQuery select(command.rest);
    if (select.head != "SelectSIM")
        return ksInvalidParams;
    const kstring remainder = select.rest;
    Logger().Trace("SelectSIM: %s", remainder.c_str());
    const std::vector<kstring> pieces = DottedPieces(remainder);
    unsigned long long numbers[3] = {};
    bool valid = pieces.size() == 3;
    for (size_t i = 0; valid && i < 3; ++i)
        valid = ReadUnsigned(pieces[i], numbers[i]);
    if (!valid || numbers[2] > 1) {
        Logger().Trace("SelectSIM: %s invalid", remainder.c_str());
        return ksInvalidParams;
    }
    Logger().Trace("SelectSIM: %s success", remainder.c_str());
    kstring sim = pieces[2];
    return SendCommand(int(numbers[0]), int32_t(numbers[1]), CM_SIM_CARD_SELECT, sim.data());
}

}  // namespace infohub
