#include <gtest/gtest.h>

#include <string>

#include "VX9/KCommandParams.h"

namespace {
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const KBaseException& e) {
        return e.what();
    }
    return "";
}
char* Text(std::string& s) { return s.data(); }
}  // namespace

TEST(KCommandParams, CadenceTimes) {
    struct Case {
        std::string text;
        int count;
        std::vector<int> times;
    } cases[] = {
        {"cadence_times='1000,4000'", 2, {1000, 4000}},
        {"cadence_times='250 250'", 2, {250, 250}},
        {"cadence_times=Continuous", 0, {}},
        {"", 1, {}},
        {"cadence_times='1000,0'", 1, {1000}},
        {"cadence_times='1000;4000'", 1, {1000}},
        {"cadence_times='1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17'", 1,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"cadence_times='1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16'", 16,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (auto& c : cases) {
        KCadenceParams p(Text(c.text));
        EXPECT_EQ(p.count, c.count) << c.text;
        for (size_t i = 0; i < c.times.size(); ++i) EXPECT_EQ(p.times[i], c.times[i]) << c.text << " #" << i;
    }
}

TEST(KCommandParams, RecordCodecAndAmrMode) {
    struct Case {
        std::string text;
        int codec;          // -1: refused
        std::string error;  // message when refused
    } cases[] = {
        {"", 1, ""},
        {"codec=0", 1, ""},
        {"codec=1", 3, ""},
        {"codec=2", -1, "Invalid codec 2 in CM_RECORD_TO_FILE_EX"},
        {"codec=3", 5, ""},
        {"codec=4", 6, ""},
        {"codec=5", 2, ""},
        {"codec=6", 0, ""},
        {"codec=7", 10, ""},
        {"codec=8", -1, "Invalid codec 8 in CM_RECORD_TO_FILE_EX"},
        {"codec=-1", -1, "Invalid codec -1 in CM_RECORD_TO_FILE_EX"},
        {"codec=abc", -1, "Invalid codec 255 in CM_RECORD_TO_FILE_EX"},
    };
    for (auto& c : cases) {
        KRecordParams p(Text(c.text));
        if (c.codec >= 0)
            EXPECT_EQ(p.GetCodec(), c.codec) << c.text;
        else
            EXPECT_EQ(ErrorOf([&] { p.GetCodec(); }), c.error) << c.text;
    }
    std::string none, abc = "amrmode=abc", neg = "amrmode=-1", eight = "amrmode=8";
    EXPECT_EQ(KRecordParams(Text(none)).GetAMRMode(), 7);
    EXPECT_EQ(KRecordParams(Text(neg)).GetAMRMode(), -1);
    EXPECT_EQ(ErrorOf([&] { KRecordParams(Text(abc)).GetAMRMode(); }),
              "Invalid AMR Mode 255 in CM_RECORD_TO_FILE_EX");
    EXPECT_EQ(ErrorOf([&] { KRecordParams(Text(eight)).GetAMRMode(); }),
              "Invalid AMR Mode 8 in CM_RECORD_TO_FILE_EX");
    EXPECT_EQ(ErrorOf([&] { KRecordParams(Text(none)).GetFileName(); }),
              "Null file name in CM_RECORD_TO_FILE_EX");
}

TEST(KCommandParams, FaxGetters) {
    KFaxDefaults fax;
    fax.id = "FAXID";
    fax.headerText = "HDR";
    std::string both = "orig_addr=1 OrigAddr=2", legacy = "OrigAddr=2", none;
    EXPECT_EQ(KStartFaxParams(Text(both)).GetOrigAddr(fax), "1");
    EXPECT_EQ(KStartFaxParams(Text(legacy)).GetOrigAddr(fax), "2");
    EXPECT_EQ(KStartFaxParams(Text(none)).GetOrigAddr(fax), "FAXID");
    EXPECT_EQ(KStartFaxParams(Text(none)).GetOrigAddr(KFaxDefaults{"", "", false}), " ");

    EXPECT_EQ(KStartFaxParams(Text(none)).GetHeaderText(fax), "");  // UseHeader false
    fax.useHeader = true;
    EXPECT_EQ(KStartFaxParams(Text(none)).GetHeaderText(fax), "HDR");
    EXPECT_EQ(KStartFaxParams(Text(none)).GetHeaderText(KFaxDefaults{" ", "", true}), " ");

    struct Rate {
        std::string text;
        int rate;
        std::string error;
    } rates[] = {{"", 9600, ""},
                 {"rate=4800", 4800, ""},
                 {"rate=14400", 0, "Invalid fax rate 14400 in CM_START_FAX_TX"},
                 {"rate=fast", 0, "Invalid fax rate -1 in CM_START_FAX_TX"}};
    for (auto& r : rates) {
        KStartFaxParams p(Text(r.text));
        if (r.error.empty())
            EXPECT_EQ(p.GetFaxRate(), r.rate);
        else
            EXPECT_EQ(ErrorOf([&] { p.GetFaxRate(); }), r.error);
    }
    std::string bad = "foip_mode=Force_T38", good = "foip_mode=try_t38";
    EXPECT_EQ(ErrorOf([&] { KStartFaxParams(Text(bad)).GetFoipMode(); }), "Invalid foip mode in start fax command");
    EXPECT_EQ(KStartFaxParams(Text(good)).GetFoipMode(), "try_t38");
}

TEST(KCommandParams, DisconnectR2Type) {
    struct Case {
        std::string text, want;
    } cases[] = {{"r2_type=FORCE", "FORCE"}, {"r2_type=abrupt", "standard"}, {"", "none"}, {"r2_type=release", "release"}};
    for (auto& c : cases) EXPECT_EQ(KDisconnectParams(Text(c.text)).GetR2Type(), c.want) << c.text;
}

TEST(KCommandParams, MakeCallKeysAndForeignKeys) {
    EXPECT_EQ(KMakeCallParams::SlotCount, 92);
    EXPECT_STREQ(KMakeCallParams::KeyList[21], "sip_diversion[0].display_name");
    EXPECT_STREQ(KMakeCallParams::KeyList[50], "sip_diversion[2].extension");
    EXPECT_STREQ(KMakeCallParams::KeyList[91], "orig_name");
    EXPECT_EQ(KRingBackParams::SlotCount, 53);
    EXPECT_STREQ(KRingBackParams::KeyList[23], "sip_diversion[0].display_name");

    std::string text = "dest_addr='1234' orig_addr=5678 sip_diversion[1].host=example.net";
    KMakeCallParams call(Text(text));
    EXPECT_STREQ(call.Value(0), "1234");
    EXPECT_STREQ(call.Value(1), "5678");
    EXPECT_STREQ(call.Value(33), "example.net");

    KPlayParams foreign(Text(text));  // keys of another command only
    for (int i = 0; i < KPlayParams::SlotCount; ++i) EXPECT_EQ(foreign.Value(i), nullptr);
}

TEST(KCommandParams, SingleParam) {
    std::string key(120, 'k');
    std::string text = key.substr(0, 100) + "=v volume=7";
    EXPECT_STREQ(KSingleParam(text.c_str(), key.c_str()).Value(), "v");
    EXPECT_STREQ(KSingleParam(text.c_str(), "volume").Value(), "7");
    EXPECT_EQ(KSingleParam(text.c_str(), "type").Value(), nullptr);
    EXPECT_THROW(KSingleParam("a=", "a"), KParserException);
}
