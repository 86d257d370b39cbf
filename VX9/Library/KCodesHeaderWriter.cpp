// Writes vx9codes.h, the command and event codes of the API by the names of
// the library's definition tables, at build time: an application includes
// the codes the library itself was built with instead of copies that drift.
//   vx9codes_gen <output file>
// A command's code is the first of its row's range; an event's is the code
// delivered to the application (its mapped code), and events that are never
// delivered (mapped code 0) are left out. Where a name has rows of several
// codes, the first row in definition order gives it.

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VX9/KDefinitionRows.h"

namespace {

struct KFamily {
    const KDefRow* rows;
    size_t count;
};

bool HasPrefix(const char* name, const char* prefix) {
    return std::string(name).rfind(prefix, 0) == 0;
}

// Name and code in first-definition order, one line per name.
std::vector<std::pair<std::string, unsigned>> Codes(const std::vector<KFamily>& families,
                                                    bool events) {
    std::vector<std::pair<std::string, unsigned>> codes;
    std::set<std::string> named;
    for (const KFamily& family : families)
        for (size_t n = 0; n < family.count; ++n) {
            const KDefRow& row = family.rows[n];
            const unsigned code = events ? row.mapped : row.first;
            if (!row.name || !HasPrefix(row.name, events ? "EV_" : "CM_") || (events && code == 0))
                continue;
            if (named.insert(row.name).second)
                codes.emplace_back(row.name, code);
        }
    return codes;
}

void WriteSection(FILE* out, const char* title,
                  const std::vector<std::pair<std::string, unsigned>>& codes) {
    std::fprintf(out, "\n/* %s */\n", title);
    for (const auto& [name, code] : codes)
        std::fprintf(out, "#define %s %u\n", name.c_str(), code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output header>\n", argv[0]);
        return 2;
    }
    const std::vector<KFamily> commands = {
        {kE1CmdRows, kE1CmdRowCount},     {kFXCmdRows, kFXCmdRowCount},
        {kGsmCmdRows, kGsmCmdRowCount},   {kMixerCmdRows, kMixerCmdRowCount},
        {kConfCmdRows, kConfCmdRowCount},
    };
    const std::vector<KFamily> events = {
        {kE1EvtRows, kE1EvtRowCount},     {kFXEvtRows, kFXEvtRowCount},
        {kGsmEvtRows, kGsmEvtRowCount},   {kMixerEvtRows, kMixerEvtRowCount},
        {kConfEvtRows, kConfEvtRowCount},
    };
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "/* The VX9 API's command and event codes, written at build time from the\n"
                 "   library's definition tables. Do not edit. */\n"
                 "#ifndef VX9CODES_H\n#define VX9CODES_H\n");
    WriteSection(out, "Commands: the code of VX9_COMMAND.Code.", Codes(commands, false));
    WriteSection(out, "Events: the code of VX9_EVENT.Code.", Codes(events, true));
    std::fprintf(out, "\n#endif /* VX9CODES_H */\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
