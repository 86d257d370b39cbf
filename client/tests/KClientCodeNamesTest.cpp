// The names that the client library serves for command and event codes
// (vx9GetCmdDescr, vx9GetEvtDescr) against the installed header vx9codes.h:
// every code named by the one is named the same by the other, and through
// the client a command's row says what parameter it takes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "VX9/vx9api.h"
#include "vx9codes.h"

namespace {

// The CM_ or EV_ codes that the header defines, by code.
std::map<int, std::string> HeaderCodes(const char* prefix) {
    std::ifstream header(VX9_CODES_HEADER);
    const std::regex define(std::string("#define (") + prefix + "[A-Z0-9_]+) ([0-9]+)");
    std::map<int, std::string> codes;
    std::smatch match;
    for (std::string line; std::getline(header, line);)
        if (std::regex_match(line, match, define)) {
            EXPECT_TRUE(codes.emplace(std::stoi(match[2]), match[1]).second)
                << "two names of code " << match[2];
        }
    return codes;
}

TEST(KClientCodeNames, EveryServedNameIsTheHeadersNameOfItsCode) {
    struct Family {
        const char* prefix;
        VX9_CMD_DEF* (*describe)(int, int);
    } families[] = {{"CM_", &vx9GetCmdDescr}, {"EV_", &vx9GetEvtDescr}};
    for (const Family& family : families) {
        const auto header = HeaderCodes(family.prefix);
        size_t served = 0;
        for (int code = 0; code < 1024; ++code) {
            const VX9_CMD_DEF* row = family.describe(3, code);
            const std::string name = row ? row->Name : "";
            if (name.rfind(family.prefix, 0) != 0)
                continue;
            ++served;
            const auto named = header.find(code);
            ASSERT_NE(named, header.end()) << name << " (" << code << ") is not in the header";
            EXPECT_EQ(named->second, name) << "code " << code;
        }
        // The header names no served code twice and adds only what the
        // definition tables alone name.
        EXPECT_GE(header.size(), served) << family.prefix;
        EXPECT_LE(header.size(), served + 1) << family.prefix;
    }
}

TEST(KClientCodeNames, TheNamesOnceMissingOrDifferent) {
    static_assert(EV_PHYSICAL_LINK_UP == 53 && EV_PHYSICAL_LINK_DOWN == 54);
    static_assert(EV_DEVICE_STATUS_CHANGED == 245 && EV_ISDN_QUEUE_STATUS == 44);
    static_assert(EV_CLIENT_DISCONNECT == 239 && EV_CLIENT_RECONNECT == 240);
    static_assert(EV_PULSE_DETECTED == 37 && EV_COLLECT_CALL == 40);
    static_assert(CM_SIP_REGISTER == 3 && CM_END_OF_NUMBER == 22 && CM_ADD_FAX_PAGE_BREAK == 83);
    EXPECT_STREQ(vx9GetEvtDescr(3, EV_COLLECT_CALL)->Name, "EV_COLLECT_CALL");
}

TEST(KClientCodeNames, ACommandsRowCarriesItsParameterTypeForTheDeviceType) {
    struct Case {
        int deviceType;
        int code;
        KParamType type;
        uint32_t size;
    } cases[] = {
        {3, CM_SEND_DTMF, kptBinary, 1},
        {3, CM_MAKE_CALL, kptText, 0},
        {3, CM_DISCONNECT, kptText, 0},
        {3, CM_PLAY_FROM_STREAM, kptStream, 16},
    };
    for (const Case& c : cases) {
        const VX9_CMD_DEF* row = vx9GetCmdDescr(c.deviceType, c.code);
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_EQ(row->ParamType, c.type) << row->Name;
        EXPECT_EQ(row->ParamSize, c.size) << row->Name;
        EXPECT_EQ(row->MappedCode, uint32_t(c.code)) << row->Name;
    }
    // A device type without tables keeps the name only.
    const VX9_CMD_DEF* unknown = vx9GetCmdDescr(99, CM_SEND_DTMF);
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown->Name, "CM_SEND_DTMF");
    EXPECT_EQ(unknown->ParamType, kptNone);
}

}  // namespace
