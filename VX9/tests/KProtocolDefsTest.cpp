#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VX9/KProtocolDefs.h"

namespace {

struct Row {
    int mapped = 0, length = 0, iface = 0, psize = 0, ptype = 0, obj = 0;
    std::string name;
};

// The documented rows of every family, one per line:
// family code[-last] mapped length interface paramSize paramType object name
std::map<std::string, std::vector<std::pair<std::pair<int, int>, Row>>> LoadDocumentedRows() {
    std::string path = VX9_TEST_SOURCE_DIR "/data/definition_rows.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::map<std::string, std::vector<std::pair<std::pair<int, int>, Row>>> families;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string family, codes;
        Row r;
        fields >> family >> codes >> r.mapped >> r.length >> r.iface >> r.psize >> r.ptype >> r.obj;
        std::getline(fields >> std::ws, r.name);  // names may hold blanks
        size_t dash = codes.find('-');
        int first = std::stoi(codes.substr(0, dash));
        int last = dash == std::string::npos ? first : std::stoi(codes.substr(dash + 1));
        families[family].push_back({{first, last}, r});
    }
    return families;
}

// A table as the documentation defines it: rows in order, later ones win.
struct Model {
    std::array<Row, 256> rows{};
    std::array<int, 256> reverse{};
    Model() {
        rows[0].ptype = 4;
        rows[0].name = "ZERO_UNDEFINED";
    }
    void Apply(const std::vector<std::pair<std::pair<int, int>, Row>>& family, bool updateReverse) {
        for (const auto& [codes, row] : family)
            for (int c = codes.first; c <= codes.second; ++c) {
                rows[c] = row;
                if (updateReverse) reverse[row.mapped] = c;
            }
    }
};

std::vector<std::string> CommandFamilies(int type) {
    static const std::map<int, std::vector<std::string>> special = {
        {1, {"MixerCmd", "FXCmd"}},  {5, {"MixerCmd", "FXCmd"}},   {2, {"MixerCmd", "ConfCmd"}},
        {11, {"MixerCmd", "GsmCmd"}}, {12, {"MixerCmd", "GsmCmd"}}, {14, {"MixerCmd", "GsmCmd"}},
        {15, {"MixerCmd", "GsmCmd"}}};
    auto it = special.find(type);
    if (it != special.end()) return it->second;
    return {"MixerCmd", "E1Cmd"};
}

std::vector<std::string> EventFamilies(int type) {
    if (type >= 18) return {};
    auto cmd = CommandFamilies(type);
    std::string f = cmd[1].substr(0, cmd[1].size() - 3);
    return {"MixerEvt", f + "Evt"};
}

void ExpectRow(const VX9_CMD_DEF* def, const Row& want, const std::string& where) {
    ASSERT_NE(def, nullptr) << where;
    EXPECT_EQ(def->MappedCode, unsigned(want.mapped)) << where;
    EXPECT_EQ(def->MessageLength, unsigned(want.length)) << where;
    EXPECT_EQ(def->Interface, unsigned(want.iface)) << where;
    EXPECT_EQ(def->ParamSize, unsigned(want.psize)) << where;
    EXPECT_EQ(int(def->ParamType), want.ptype) << where;
    EXPECT_EQ(def->ObjectKind, unsigned(want.obj)) << where;
    EXPECT_EQ(std::string(def->Name), want.name) << where;
}

class KProtocolDefsTest : public ::testing::Test {
protected:
    KProtocolDefsManager manager;
};

}  // namespace

TEST_F(KProtocolDefsTest, EveryTableHoldsTheDocumentedRowsInBothDirections) {
    auto families = LoadDocumentedRows();
    ASSERT_EQ(families.size(), 10u);
    for (int type = 0; type < KDeviceTypeCount; ++type) {
        Model cmd;
        auto cmdFamilies = CommandFamilies(type);
        for (const auto& f : cmdFamilies) cmd.Apply(families[f], true);
        if (type >= 18) {  // modules: the GSM and FX rows follow the E1 rows
            for (const auto& f : {"MixerCmd", "GsmCmd", "MixerCmd", "FXCmd"}) cmd.Apply(families[f], false);
        }
        Model evt;
        for (const auto& f : EventFamilies(type)) evt.Apply(families[f], true);

        for (int code = 0; code < 256; ++code) {
            std::string where = "type " + std::to_string(type) + " code " + std::to_string(code);
            ExpectRow(manager.GetDef(type, kctCommand, code), cmd.rows[code], "command " + where);
            ExpectRow(manager.GetDef(type, kctEvent, code), evt.rows[code], "event " + where);
            int row = evt.reverse[code];
            VX9_CMD_DEF* byRef = manager.GetEvtDefByRef(type, code);
            if (row == 0) {
                EXPECT_EQ(byRef, nullptr) << "reverse " << where;
            } else {
                EXPECT_EQ(byRef, manager.GetDef(type, kctEvent, row)) << "reverse " << where;
            }
            EXPECT_EQ(manager.GetDef(type, kctCommand, code)->Handler,
                      reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable));
            EXPECT_EQ(manager.GetDef(type, kctEvent, code)->Handler, nullptr);
        }
    }
}

TEST_F(KProtocolDefsTest, OutOfRangeLookupsGiveNone) {
    EXPECT_EQ(manager.GetDef(0, kctCommand, 256), nullptr);
    EXPECT_EQ(manager.GetDef(0, kctCommand, -1), nullptr);
    EXPECT_EQ(manager.GetDef(-1, kctCommand, 5), nullptr);
    EXPECT_EQ(manager.GetDef(25, kctEvent, 5), nullptr);
    EXPECT_EQ(manager.GetEvtDefByRef(25, 3), nullptr);
    EXPECT_EQ(manager.GetEvtDefByRef(0, 256), nullptr);
    VX9_CMD_DEF* zero = manager.GetDef(3, kctCommand, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_STREQ(zero->Name, "ZERO_UNDEFINED");
    EXPECT_EQ(zero->ParamType, kptUndefined);
}

TEST_F(KProtocolDefsTest, ReverseLookupKeepsTheRowDefinedLast) {
    struct Case {
        int type, api, row;
    } cases[] = {{0, 3, 132}, {0, 5, 159}, {0, 6, 191}, {0, 10, 167}, {0, 48, 165}, {11, 66, 189}};
    for (const auto& c : cases) {
        VX9_CMD_DEF* def = manager.GetEvtDefByRef(c.type, c.api);
        EXPECT_EQ(def, manager.GetDef(c.type, kctEvent, c.row)) << c.type << "/" << c.api;
    }
    EXPECT_EQ(manager.GetEvtDefByRef(11, 66)->MessageLength, 0u);
    for (int api = 0; api < 256; ++api) EXPECT_EQ(manager.GetEvtDefByRef(18, api), nullptr);
}

TEST_F(KProtocolDefsTest, ModuleTableTakesTheLaterFamilyRow) {
    EXPECT_EQ(manager.GetDef(0, kctCommand, 2)->MessageLength, 13u);
    EXPECT_EQ(manager.GetDef(1, kctCommand, 2)->MessageLength, 2u);
    EXPECT_EQ(manager.GetDef(18, kctCommand, 1)->MessageLength, 2u);
    EXPECT_EQ(manager.GetDef(18, kctCommand, 145)->MappedCode, 89u);
    EXPECT_STREQ(manager.GetDef(18, kctCommand, 144)->Name, "CM_SEND_TO_CTBUS");
    EXPECT_STREQ(manager.GetDef(18, kctCommand, 147)->Name, "CM_SETUP_H100");
}

TEST(KProtocolDefs, DefinitionMechanics) {
    KProtocolDefs table;
    EXPECT_EQ(table.GetCount(), 1u);
    table.DefineCmd(7, 40, 2, 0, kptNone, 0, 1, std::string(120, 'n').c_str());
    EXPECT_EQ(std::string(table[7].Name), std::string(99, 'n'));
    EXPECT_TRUE(table.CheckItem(7));
    EXPECT_FALSE(table.CheckItem(8));   // undefined
    table.DefineCmd(9, 0, 2, 0, kptNone, 0, 1, "MAPPED_TO_ZERO");
    EXPECT_FALSE(table.CheckItem(9));   // defined, but mapped code 0
    EXPECT_FALSE(table.CheckItem(0));
    EXPECT_FALSE(table.CheckItem(256));
    // Redefining a row moves it to another mapped code; the old entry stays.
    table.DefineCmd(7, 41, 2, 0, kptNone, 0, 1, "SECOND");
    EXPECT_EQ(table.GetDefByRef(41), &table[7]);
    EXPECT_EQ(table.GetDefByRef(40), &table[7]);
    EXPECT_EQ(table.GetCount(), 4u);
}

TEST(KProtocolDefs, UndefinedCommandAnswersNotAvailable) {
    auto handler = reinterpret_cast<int (*)(...)>(&KProtocolDefs::CmdNotAvailable);
    EXPECT_EQ(handler(1, 2, 3), ksNotAvailable);
}
