#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KTempDir.h"
#include "ROzozi/KConfigReader.h"
#include "tests/support/KTestEnvironment.h"

namespace {

// Records the warnings the reader gives.
class KRecordingReader : public KConfigReader {
public:
    void Warning(const char* text) const override { warnings.push_back(text); }
    mutable std::vector<std::string> warnings;
};

class KConfigReaderTest : public ::testing::Test {
protected:
    std::string Write(const std::string& content, const char* name = "test.cfg") {
        return tmp.File(name, content);
    }
    static std::string Read(const std::string& path) {
        return rozozi::test::KTestEnvironment::ReadFile(path);
    }
    std::string Suffix(const std::string& path) const { return "(config[" + path + "])"; }

    template <typename F>
    static std::string Raised(F f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<nothing raised>";
    }

    KTempDir tmp;
    const std::string& dir = tmp.path;
    KRecordingReader reader;
};

}  // namespace

TEST_F(KConfigReaderTest, WholeFileKeepsBlanksAroundTheSign) {
    std::string path = Write("Key = Value\n");
    reader.LoadFile(path.c_str(), false);
    ASSERT_EQ(reader.Count(), 1u);
    EXPECT_STREQ(reader.GetItem(0)->Name(), "Key ");
    EXPECT_STREQ(reader.GetItem(0)->Value(), " Value");
    EXPECT_STREQ(reader.GetString("key "), " Value");
    EXPECT_THROW(reader.Search("Key"), KItemNotFoundException);
    EXPECT_EQ(Raised([&] { reader.Search("Key"); }), "Config item [Key] not found" + Suffix(path));
}

TEST_F(KConfigReaderTest, WholeFileLineForms) {
    std::string path = Write(
        "# comment\n"
        "a=1\r\n"
        "=lone\n"
        "\n"
        "[Section]\n"
        "noequal\n"
        ">kept line = x\n"
        "b=x=y\n"
        "last=z");
    reader.LoadFile(path.c_str(), false);
    struct Row {
        const char* name;
        const char* value;
    };
    const Row expected[] = {{"a", "1"},      {"", "lone"}, {"", ""},     {"[Section]", ""},
                            {"noequal", ""}, {"b", "x=y"}, {"last", "z"}};
    std::vector<const KConfigItem*> plain;
    for (unsigned i = 0; i < reader.Count(); ++i)
        if (!reader.GetItem(i)->IsKeptLine())
            plain.push_back(reader.GetItem(i));
    ASSERT_EQ(plain.size(), std::size(expected));
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_STREQ(plain[i]->Name(), expected[i].name) << i;
        EXPECT_STREQ(plain[i]->Value(), expected[i].value) << i;
    }
    EXPECT_STREQ(reader.GetItem(5)->text, ">kept line = x\n");
    EXPECT_THROW(reader.Search(">kept line "), KItemNotFoundException);
}

TEST_F(KConfigReaderTest, LongLineContinuesAsTheNextLine) {
    std::string path = Write("k=" + std::string(300, 'v') + "\n");
    reader.LoadFile(path.c_str(), false);
    ASSERT_EQ(reader.Count(), 2u);
    EXPECT_EQ(std::string(reader.GetItem(0)->Value()), std::string(99, 'v'));
    // The rest of the physical line: 103 more 'v's read as a name.
    EXPECT_EQ(std::string(reader.GetItem(1)->Name()), std::string(99, 'v'));
}

TEST_F(KConfigReaderTest, EachWholeFileLoadAppends) {
    reader.LoadFile(Write("a=1\n", "one.cfg").c_str(), false);
    reader.LoadFile(Write("b=2\n", "two.cfg").c_str(), false);
    EXPECT_EQ(reader.GetInteger("A"), 1);
    EXPECT_EQ(reader.GetInteger("B"), 2);
    EXPECT_STREQ(reader.GetConfigFileName(), (dir + "/two.cfg").c_str());
}

TEST_F(KConfigReaderTest, NamesIgnoreCaseAndTheFirstDuplicateWins) {
    std::string path = Write("PollingGranularity=5\nDup=first\ndup=second\n");
    reader.LoadFile(path.c_str(), false);
    EXPECT_EQ(reader.GetIntDef("pollinggranularity", 1), 5);
    EXPECT_TRUE(reader.warnings.empty());
    EXPECT_STREQ(reader.GetString("DUP"), "first");
    reader.SaveFile();
    EXPECT_EQ(Read(path), "PollingGranularity=5\nDup=first\ndup=second\n");
}

TEST_F(KConfigReaderTest, NumbersUndefinedAndInvalid) {
    std::string path =
        Write("undef=@\nnumberundef=5@\nmixed=12abc\nbad=abc\nhex=0x1F\nhexbare=ff\nneg=-7\n");
    reader.LoadFile(path.c_str(), false);
    EXPECT_THROW(reader.GetInteger("undef"), KValueUndefinedException);
    EXPECT_EQ(Raised([&] { reader.GetInteger("undef"); }),
              "Config item [undef] undefined (=@)" + Suffix(path));
    EXPECT_THROW(reader.GetInteger("numberundef"), KValueUndefinedException);
    EXPECT_THROW(reader.GetHexadecimal("undef"), KValueUndefinedException);
    EXPECT_THROW(reader.GetDouble("undef"), KValueUndefinedException);
    EXPECT_EQ(reader.GetInteger("mixed"), 12);
    EXPECT_EQ(reader.GetInteger("neg"), -7);
    EXPECT_EQ(Raised([&] { reader.GetInteger("bad"); }),
              "Invalid config value [bad=abc]" + Suffix(path));
    EXPECT_THROW(reader.GetDouble("bad"), KTemplateException<KConfigReader>);
    EXPECT_EQ(reader.GetHexadecimal("hex"), 0x1F);
    EXPECT_EQ(reader.GetHexadecimal("hexbare"), 0xFF);

    EXPECT_EQ(reader.GetIntDef("undef", 9), 9);
    EXPECT_EQ(reader.GetHexDef("undef", 9), 9);
    EXPECT_DOUBLE_EQ(reader.GetDoubleDef("undef", 2.5), 2.5);
    EXPECT_STREQ(reader.GetStringDef("undef", "d"), "d");
    EXPECT_TRUE(reader.GetBoolDef("undef", true));
    EXPECT_TRUE(reader.warnings.empty());
    // Any failure other than a missing or undefined item reaches the caller.
    EXPECT_THROW(reader.GetIntDef("bad", 1), KTemplateException<KConfigReader>);
}

TEST_F(KConfigReaderTest, MissingItemsWarnWithTheirDefault) {
    std::string path = Write("x=1\n");
    reader.LoadFile(path.c_str(), false);
    const std::string where = "[" + path + "][missing]";
    EXPECT_EQ(reader.GetIntDef("missing", -3), -3);
    EXPECT_EQ(reader.GetHexDef("missing", 255), 255);
    EXPECT_DOUBLE_EQ(reader.GetDoubleDef("missing", 1.25), 1.25);
    EXPECT_FALSE(reader.GetBoolDef("missing", false));
    EXPECT_STREQ(reader.GetStringDef("missing", "dflt"), "dflt");
    EXPECT_EQ(reader.warnings, (std::vector<std::string>{
                                   "Default value (-3) used for configuration " + where,
                                   "Default value (0xFF) used for configuration " + where,
                                   "Default value (1.250000) used for configuration " + where,
                                   "Default value (false) used for configuration " + where,
                                   "Default value (\"dflt\") used for configuration " + where,
                               }));
}

TEST_F(KConfigReaderTest, DoubleAcceptsADecimalCommaAndKeepsThePoint) {
    reader.LoadFile(Write("ratio=1,5\n").c_str(), false);
    EXPECT_DOUBLE_EQ(reader.GetDouble("ratio"), 1.5);
    EXPECT_STREQ(reader.GetString("ratio"), "1.5");
}

TEST_F(KConfigReaderTest, BoolIsTrueOnlyForTheWordTrue) {
    reader.LoadFile(Write("a=TRUE\nb=yes\nc=1\nd=true \n").c_str(), false);
    EXPECT_TRUE(reader.GetBool("a"));
    EXPECT_FALSE(reader.GetBool("b"));
    EXPECT_FALSE(reader.GetBool("c"));
    EXPECT_FALSE(reader.GetBool("d"));  // whole-file values are not trimmed
}

TEST_F(KConfigReaderTest, FieldsOfAListValue) {
    reader.LoadFile(Write("list=a,,c\nnums=1, 2,@3\nword=x\nfields= p , q,,r\n").c_str(), false);
    struct Case {
        int position;
        int result;
        const char* field;
    };
    for (const Case& c :
         {Case{0, 1, "a"}, Case{1, 0, ""}, Case{2, 1, "c"}, Case{3, 0, ""}, Case{-1, 0, ""}}) {
        char out[100] = "";
        EXPECT_EQ(reader.GetStringAtPos("list", out, c.position), c.result) << c.position;
        if (c.result) {
            EXPECT_STREQ(out, c.field);
        }
    }
    char out[100];
    EXPECT_EQ(reader.GetStringAtPos("nothere", out, 0), 0);

    EXPECT_EQ(reader.IsContained("nums", 1), 1);
    EXPECT_EQ(reader.IsContained("nums", 2), 1);
    EXPECT_EQ(reader.IsContained("nums", 3), 0);
    EXPECT_EQ(reader.IsContained("word", 0), 1);
    EXPECT_EQ(reader.IsContained("nothere", 0), 0);

    KConfigReader target;
    target.SetValue("kept", "1");
    reader.GetFieldList("fields", &target);
    ASSERT_EQ(target.Count(), 4u);
    EXPECT_STREQ(target.GetItem(1)->Name(), "p");
    EXPECT_STREQ(target.GetItem(2)->Name(), "q");
    EXPECT_STREQ(target.GetItem(3)->Name(), "r");
    EXPECT_STREQ(target.GetItem(3)->Value(), "");
    EXPECT_THROW(reader.GetFieldList("nothere", &target), KItemNotFoundException);
}

TEST_F(KConfigReaderTest, SetValueReplacesOrAppendsAndSaveSkipsEmptyParts) {
    std::string path = Write("# dropped\nA=1\n>kept\n=novalue\nempty=\n");
    reader.LoadFile(path.c_str(), false);
    reader.SetValue("a", "2");
    reader.SetValue("New", nullptr);
    reader.SetValue("Other", std::string(150, 'w').c_str());
    reader.SetValue(nullptr, "ignored");
    EXPECT_STREQ(reader.GetString("A"), "2");
    EXPECT_EQ(std::string(reader.GetString("other")), std::string(99, 'w'));
    EXPECT_TRUE(reader.ValueExists("new"));
    EXPECT_FALSE(reader.ValueExists("absent"));
    reader.SaveFile();
    EXPECT_EQ(Read(path), "A=2\n>kept\n\nOther=" + std::string(99, 'w') + "\n");
}

TEST_F(KConfigReaderTest, SaveToAnUnwritablePlaceRaises) {
    reader.SetConfigFileName((dir + "/no/such/dir.cfg").c_str());
    EXPECT_EQ(Raised([&] { reader.SaveFile(); }),
              "Could not open file for writing(config[" + dir + "/no/such/dir.cfg])");
}

TEST_F(KConfigReaderTest, MissingFileRaisesOrIsCreated) {
    std::string path = dir + "/new.cfg";
    EXPECT_EQ(Raised([&] { reader.LoadFile(path.c_str(), false); }),
              "Config file not found" + Suffix(path));
    reader.LoadFile(path.c_str(), true);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(reader.Count(), 0u);
    EXPECT_EQ(reader.warnings,
              (std::vector<std::string>{"File " + path + " not found, trying to create...",
                                        "File created successfully"}));
    // Not creatable either: no item, no error, one warning more.
    reader.LoadFile((dir + "/no/such.cfg").c_str(), true);
    EXPECT_EQ(reader.warnings.size(), 3u);
}

TEST_F(KConfigReaderTest, SectionLoadReadsOneSectionTrimmed) {
    std::string path = Write(
        "Top=0\n"
        "[other]\n"
        "x=1\n"
        "[foo]\n"
        "# comment\n"
        "\n"
        "Name =  spaced value \t\r\n"
        "noequal\n"
        "[foo]\n"
        "y=2\n");
    reader.LoadSection(path.c_str(), "FOO");
    ASSERT_EQ(reader.Count(), 2u);
    EXPECT_STREQ(reader.GetItem(0)->Name(), "Name ");
    EXPECT_STREQ(reader.GetItem(0)->Value(), "spaced value");
    EXPECT_STREQ(reader.GetItem(1)->Name(), "noequal\n");
    EXPECT_THROW(reader.Search("noequal"), KItemNotFoundException);
    EXPECT_THROW(reader.Search("x"), KItemNotFoundException);
}

TEST_F(KConfigReaderTest, SectionLoadLastLineWithoutLineEnd) {
    reader.LoadSection(Write("[a]\nk=value").c_str(), "a");
    EXPECT_STREQ(reader.GetString("k"), "value");
    reader.LoadSection(Write("[a]\nk=v\n[b]").c_str(), "b");
    EXPECT_EQ(reader.Count(), 0u);
}

TEST_F(KConfigReaderTest, SectionLoadFailures) {
    struct Case {
        const char* content;
        const char* section;
        std::string message;
    };
    const Case cases[] = {
        {"[foo] \nk=1\n", "foo", "Invalid section [[foo] \n]"},
        {"[foo]\nk=1\n[bar\n", "foo", "Invalid section [[bar\n]"},
        {"[foo]\nk=1\n", "bar", "Section [bar] not found"},
        {"", "bar", "Section [bar] not found"},
    };
    for (const Case& c : cases) {
        std::string path = Write(c.content);
        KConfigReader r;
        EXPECT_EQ(Raised([&] { r.LoadSection(path.c_str(), c.section); }), c.message + Suffix(path))
            << c.content;
    }
}

TEST_F(KConfigReaderTest, FailedLoadsLeaveTheReaderUsable) {
    std::string path = Write("[s]\nk=1\n");
    reader.LoadSection(path.c_str(), "s");
    EXPECT_THROW(reader.LoadSection((dir + "/absent.cfg").c_str(), "s"), KBaseException);
    EXPECT_EQ(reader.GetInteger("k"), 1);  // not opened: the earlier items stay
    // A bad header after the section still raises; what was read stays.
    EXPECT_THROW(reader.LoadSection(Write("[s]\nk=2\nj=3\n[bad \n").c_str(), "s"), KBaseException);
    EXPECT_EQ(reader.GetInteger("k"), 2);
    EXPECT_EQ(reader.GetInteger("j"), 3);
}
