#include <gtest/gtest.h>

#include "ROzozi/KYamlNode.h"

using rozozi::KYamlNode;

TEST(KYamlNode, FormatsPositionsCountedFromOne) {
    YAML::Node document = YAML::Load("\n\nsection:\n  Port: 1\n");
    EXPECT_EQ(KYamlNode::FormatMark(document["section"].Mark()), "line=4,col=3");
    EXPECT_EQ(KYamlNode::FormatMark(YAML::Mark()), "line=1,col=1");
}

TEST(KYamlNode, FindsTheFirstKeyOfExactlyThatText) {
    const YAML::Node document = YAML::Load("{mediaserver: 1, MediaServer: 2, MediaServer: 3}");
    YAML::Node value;
    ASSERT_TRUE(KYamlNode::Find(document, "MediaServer", value));
    EXPECT_EQ(value.Scalar(), "2");
    EXPECT_FALSE(KYamlNode::Find(document, "MEDIASERVER", value));
    EXPECT_EQ(value.Scalar(), "2");  // untouched
}

TEST(KYamlNode, FindsNothingOutsideMappings) {
    YAML::Node value;
    for (const char* text : {"[a, b]", "a", "~", ""})
        EXPECT_FALSE(KYamlNode::Find(YAML::Load(text), "a", value)) << text;
    const YAML::Node document = YAML::Load("a: 1");
    EXPECT_FALSE(KYamlNode::Find(document["missing"], "a", value));
    EXPECT_TRUE(KYamlNode::Find(YAML::Load("{[x]: 1, a: 2}"), "a", value));
    EXPECT_EQ(value.Scalar(), "2");
}

TEST(KYamlNode, ReusingTheResultNodeLeavesTheDocumentAlone) {
    const YAML::Node document = YAML::Load("{a: 1, b: 2}");
    YAML::Node value;
    ASSERT_TRUE(KYamlNode::Find(document, "a", value));
    ASSERT_TRUE(KYamlNode::Find(document, "b", value));
    EXPECT_EQ(document["a"].Scalar(), "1");
    EXPECT_EQ(value.Scalar(), "2");
}

TEST(KYamlNode, ReadsTextsWithTheNullValueAsTilde) {
    const YAML::Node document = YAML::Load("{a: ~, b: , c: text, d: [1], e: {x: 1}}");
    struct Case {
        const char* key;
        bool read;
        std::string text;
    };
    for (const Case& c : {Case{"a", true, "~"}, Case{"b", true, "~"}, Case{"c", true, "text"},
                          Case{"d", false, "-"}, Case{"e", false, "-"}, Case{"f", false, "-"}}) {
        std::string text = "-";
        EXPECT_EQ(KYamlNode::Read(document[c.key], text), c.read) << c.key;
        EXPECT_EQ(text, c.text) << c.key;
    }
}

TEST(KYamlNode, ReadsNumbersWithTheirBaseAndIgnoresWhatFollows) {
    struct Case {
        const char* text;
        bool read;
        int value;
    };
    for (const Case& c : {Case{"14200", true, 14200}, Case{"0x3778", true, 14200},
                          Case{"14200abc", true, 14200}, Case{"'  12'", true, 12},
                          Case{"010", true, 8}, Case{"-5", true, -5}, Case{"abc", false, 7},
                          Case{"~", false, 7}, Case{"''", false, 7}, Case{"[1]", false, 7}}) {
        int value = 7;
        EXPECT_EQ(KYamlNode::Read(YAML::Load(c.text), value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    unsigned short small = 9;
    EXPECT_FALSE(KYamlNode::Read(YAML::Load("70000"), small));
    EXPECT_EQ(small, 9);
    unsigned int port = 0;
    EXPECT_TRUE(KYamlNode::Read(YAML::Load("0x10"), port));
    EXPECT_EQ(port, 16u);
    double ratio = 0;
    EXPECT_TRUE(KYamlNode::Read(YAML::Load("2.5dB"), ratio));
    EXPECT_DOUBLE_EQ(ratio, 2.5);
}

TEST(KYamlNode, ReadsTheSwitchWordsInTheirThreeSpellings) {
    struct Case {
        const char* text;
        bool read;
        bool value;
    };
    for (const Case& c :
         {Case{"yes", true, true}, Case{"YES", true, true}, Case{"Yes", true, true},
          Case{"y", true, true}, Case{"On", true, true}, Case{"TRUE", true, true},
          Case{"no", true, false}, Case{"N", true, false}, Case{"Off", true, false},
          Case{"false", true, false}, Case{"yEs", false, true}, Case{"1", false, true},
          Case{"~", false, true}, Case{"enabled", false, true}}) {
        bool value = true;
        EXPECT_EQ(KYamlNode::Read(YAML::Load(c.text), value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(KYamlNode, ReadsTheFirstNonBlankCharacter) {
    char value = '-';
    EXPECT_TRUE(KYamlNode::Read(YAML::Load("'  xy'"), value));
    EXPECT_EQ(value, 'x');
    value = '-';
    EXPECT_FALSE(KYamlNode::Read(YAML::Load("'   '"), value));
    EXPECT_EQ(value, '-');
}

TEST(KYamlNode, CopiesShareNothingWithTheOriginal) {
    YAML::Node document = YAML::Load("{a: {x: 1}}");
    YAML::Node copy = KYamlNode::Copy(document["a"]);
    copy["x"] = 2;
    copy["y"] = 3;
    EXPECT_EQ(document["a"]["x"].as<int>(), 1);
    EXPECT_FALSE(document["a"]["y"]);
    EXPECT_EQ(copy["x"].as<int>(), 2);
}

TEST(KYamlNode, WalksAMappingInKeyOrderWithoutChangingIt) {
    const YAML::Node document = YAML::Load("{b: 2, C: 3, a: 1, ~: 0}");
    KYamlNode::KEntries entries = KYamlNode::SortedEntries(document);
    std::vector<std::string> keys, values;
    for (const auto& [key, value] : entries) {
        keys.push_back(key);
        values.push_back(value.Scalar());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"C", "a", "b", "~"}));
    EXPECT_EQ(values, (std::vector<std::string>{"3", "1", "2", "0"}));
    std::vector<std::string> inDocument;
    for (const auto& entry : document)
        inDocument.push_back(entry.second.Scalar());
    EXPECT_EQ(inDocument, (std::vector<std::string>{"2", "3", "1", "0"}));
}

TEST(KYamlNode, SortedWalkRefusesKeysThatAreNoText) {
    EXPECT_TRUE(KYamlNode::SortedEntries(YAML::Load("[a, b]")).empty());
    EXPECT_THROW(KYamlNode::SortedEntries(YAML::Load("{a: 1, [x]: 2}")), YAML::InvalidScalar);
}
