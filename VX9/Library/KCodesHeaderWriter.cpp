// Writes vx9codes.h, the command and event codes of the API by the names of
// the library's name tables (those its command and event logs print and the
// client library's vx9GetCmdDescr and vx9GetEvtDescr answer with), and the
// keys of the commands' key="value" parameter texts by the lists the library
// parses them with, at build time: an application includes what the library
// itself was built with instead of copies that drift, and a code has one name.
//   vx9codes_gen <output file>
// The tables' labels of the library's own requests ("-- LOG UPDATE CMD --")
// name no API code and are left out. A command that only the definition
// tables name (83, a fax page break) is written by its row's name, after the
// named ones. A command's key "k"
// is written as <command>_KEY_<K> (upper case, each run of characters that
// a name cannot hold as one '_'), after the codes, in command order; a command read by
// two parameter classes has the keys of both.

#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VX9/KApiNames.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDefinitionRows.h"

namespace {

using KCodes = std::vector<std::pair<std::string, unsigned>>;

// Name and code in code order; false (with the reason on standard error)
// when one name would stand for two codes.
bool Codes(const KApiName* names, size_t count, const char* prefix, KCodes& codes) {
    std::set<std::string> named;
    for (size_t n = 0; n < count; ++n) {
        const std::string name = names[n].name;
        if (name.rfind(prefix, 0) != 0)
            continue;
        if (!named.insert(name).second) {
            std::fprintf(stderr, "vx9codes_gen: %s names two codes\n", name.c_str());
            return false;
        }
        codes.emplace_back(name, names[n].code);
    }
    return true;
}

// The commands of the definition tables whose codes the name table lacks.
void AddUnnamedCommands(KCodes& codes) {
    const std::pair<const KDefRow*, size_t> families[] = {
        {kE1CmdRows, kE1CmdRowCount},     {kFXCmdRows, kFXCmdRowCount},
        {kGsmCmdRows, kGsmCmdRowCount},   {kMixerCmdRows, kMixerCmdRowCount},
        {kConfCmdRows, kConfCmdRowCount},
    };
    std::set<unsigned> coded;
    std::set<std::string> named;
    for (const auto& [name, code] : codes) {
        coded.insert(code);
        named.insert(name);
    }
    for (const auto& [rows, count] : families)
        for (size_t n = 0; n < count; ++n) {
            const KDefRow& row = rows[n];
            const std::string name = row.name ? row.name : "";
            if (name.rfind("CM_", 0) != 0 || coded.count(row.first) || named.count(name))
                continue;
            coded.insert(row.first);
            named.insert(name);
            codes.emplace_back(name, row.first);
        }
}

void WriteSection(FILE* out, const char* title, const KCodes& codes) {
    std::fprintf(out, "\n/* %s */\n", title);
    for (const auto& [name, code] : codes)
        std::fprintf(out, "#define %s %u\n", name.c_str(), code);
}

// The commands whose parameter text a class parses, with the class's keys.
struct KCommandKeys {
    const char* command;
    const char* const* keys;
    size_t count;
};
#define KKEYS(command, type) \
    { command, type::KeyList, std::size(type::KeyList) }
const KCommandKeys kCommandKeys[] = {
    KKEYS("CM_ASSOCIATE_SIP_CHANNEL", KAssociateChannelParams),
    KKEYS("CM_CANCEL_SIP_CALL", KAssociateChannelParams),
    KKEYS("CM_ATTENDED_TRANSFER_CALL", KAttendedTransferParams),
    KKEYS("CM_START_CADENCE", KCadenceParams),
    KKEYS("CM_CT_TRANSFER", KCallTransferParams),
    KKEYS("CM_GSM_SET_CALL_WAITING", KCallWaitingParams),
    KKEYS("CM_CONNECT", KConnectParams),
    KKEYS("CM_SEND_RANGE_TO_CTBUS", KCtBusBlockParams),
    KKEYS("CM_DISCONNECT", KDisconnectParams),
    KKEYS("CM_ADD_FAX_FILE", KFaxAddFileParams),
    KKEYS("CM_START_FAX_RX", KFaxAddFileParams),
    KKEYS("CM_GET_SMS", KGetSMSParams),
    KKEYS("CM_SWITCH", ZAruSwitchParams),
    KKEYS("CM_MAKE_CALL", KMakeCallParams),
    KKEYS("CM_SIP_MESSAGE_SUMMARY", KMessageSummaryParams),
    KKEYS("CM_SIP_SEND_OPTIONS", KOptionsParams),
    KKEYS("CM_GSM_SET_PHONEBOOK", KPhoneBookParams),
    KKEYS("CM_PLAY", KPlayParams),
    KKEYS("CM_PRE_CONNECT", KPreConnectParams),
    KKEYS("CM_RECORD_TO_FILE_EX", KRecordParams),
    KKEYS("CM_SIP_REGISTER", KRegisterParams),
    KKEYS("CM_SIP_REGISTER_RESPONSE", KRegisterResponseParams),
    KKEYS("CM_RINGBACK", KRingBackParams),
    KKEYS("CM_SEND_SMS", KSMSParams),
    KKEYS("CM_SS_TRANSFER", KSSTransferParams),
    KKEYS("CM_SIP_SDP_UPDATED_RESPONSE", KSdpUpdatedResponseParams),
    KKEYS("CM_SIP_SEND_HEADER_EXTENSIONS", KSendHeaderExtensionsParams),
    KKEYS("CM_SIP_DIAL_DTMF", KSipDialDtmfParams),
    KKEYS("CM_SIP_SEND_INFO", KSipInfoParams),
    KKEYS("CM_SIP_MESSAGE", KSipMessageParams),
    KKEYS("CM_START_FAX_TX", KStartFaxParams),
    KKEYS("CM_START_FAX_RX", KStartFaxParams),
    KKEYS("CM_SWITCH_TO_T38", KSwitchToT38Params),
    KKEYS("CM_SWITCH_TO_T38_RESPONSE", KSwitchToT38ResponseParams),
    KKEYS("CM_SEND_USSD", KUSSDParams),
    KKEYS("CM_UNATTENDED_TRANSFER_CALL", KUnattendedTransferParams),
    KKEYS("CM_START_WATCHDOG", KWatchDogStartParams),
    KKEYS("CM_START_SEVRANO", KWatchDogStartParams),
};
#undef KKEYS

std::string MacroOf(const std::string& command, const char* key) {
    std::string name = command + "_KEY_";
    for (const char* c = key; *c; ++c) {
        const unsigned char octet = static_cast<unsigned char>(*c);
        if (std::isalnum(octet))
            name += char(std::toupper(octet));
        else if (name.back() != '_')
            name += '_';
    }
    return name;
}

bool WriteCommandKeys(FILE* out, const std::string& command,
                      const std::vector<const KCommandKeys*>& rows, std::set<std::string>& taken) {
    std::set<std::string> keys;
    for (const KCommandKeys* row : rows)
        for (size_t n = 0; n < row->count; ++n) {
            if (!keys.insert(row->keys[n]).second)
                continue;
            const std::string macro = MacroOf(command, row->keys[n]);
            if (!taken.insert(macro).second) {
                std::fprintf(stderr, "vx9codes_gen: %s would name two things\n", macro.c_str());
                return false;
            }
            std::fprintf(out, "#define %s \"%s\"\n", macro.c_str(), row->keys[n]);
        }
    return true;
}

// The keys' section, the commands of the codes first, in their order; false
// (with the reason on standard error) when two keys would take one name.
// Commands that the name table does not hold would follow by name.
bool WriteKeys(FILE* out, const KCodes& commands, std::set<std::string>& taken) {
    std::map<std::string, std::vector<const KCommandKeys*>> byCommand;
    for (const KCommandKeys& row : kCommandKeys)
        byCommand[row.command].push_back(&row);
    std::fprintf(out,
                 "\n/* Keys of the commands' key=\"value\" parameter texts "
                 "(VX9_COMMAND.Params). */\n");
    for (const auto& [command, code] : commands) {
        auto rows = byCommand.find(command);
        if (rows == byCommand.end())
            continue;
        std::fprintf(out, "/* %s (%u) */\n", command.c_str(), code);
        if (!WriteCommandKeys(out, command, rows->second, taken))
            return false;
        byCommand.erase(rows);
    }
    for (const auto& [command, rows] : byCommand) {
        std::fprintf(out, "/* %s (no code in the name table) */\n", command.c_str());
        if (!WriteCommandKeys(out, command, rows, taken))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output header>\n", argv[0]);
        return 2;
    }
    KCodes commandCodes, eventCodes;
    if (!Codes(kApiCommandNames, kApiCommandNameCount, "CM_", commandCodes) ||
        !Codes(kApiEventNames, kApiEventNameCount, "EV_", eventCodes))
        return 1;
    AddUnnamedCommands(commandCodes);
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "/* The VX9 API's command and event codes, written at build time from the\n"
                 "   library's name tables (the names vx9GetCmdDescr and vx9GetEvtDescr of\n"
                 "   libvx9client answer with), and the keys of the commands' parameter\n"
                 "   texts, from the lists the library parses them with. Do not edit. */\n"
                 "#ifndef VX9CODES_H\n#define VX9CODES_H\n");
    WriteSection(out, "Commands: the code of VX9_COMMAND.Code.", commandCodes);
    WriteSection(out, "Events: the code of VX9_EVENT.Code.", eventCodes);
    std::set<std::string> taken;
    for (const auto* codes : {&commandCodes, &eventCodes})
        for (const auto& [name, code] : *codes)
            taken.insert(name);
    const bool written = WriteKeys(out, commandCodes, taken);
    std::fprintf(out, "\n#endif /* VX9CODES_H */\n");
    if (std::fclose(out) != 0 || !written) {
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
