#include <gtest/gtest.h>

#include "KTempDir.h"
#include "ROzozi/KYamlDocument.h"

using rozozi::KYamlDocument;

TEST(KYamlDocument, HandsOutEachDocumentWithPositionsOfTheWholeText) {
    KYamlDocument documents(
        "# network first\n"
        "Network:\n"
        "  Port: 1\n"
        "---\n"
        "\n"
        "MediaServer:\n"
        "    Port: 2\n");
    YAML::Node document;
    ASSERT_TRUE(documents.Next(document));
    EXPECT_EQ(document["Network"]["Port"].as<int>(), 1);
    ASSERT_TRUE(documents.Next(document));
    ASSERT_TRUE(document["MediaServer"]);
    EXPECT_EQ(document["MediaServer"]["Port"].as<int>(), 2);
    EXPECT_EQ(document["MediaServer"].Mark().line, 6);
    EXPECT_EQ(document["MediaServer"].Mark().column, 4);
    EXPECT_FALSE(documents.Next(document));
}

TEST(KYamlDocument, HandingOutADocumentLeavesTheOneBeforeIntact) {
    KYamlDocument documents("a: 1\n---\nb: 2\n");
    YAML::Node first, second;
    ASSERT_TRUE(documents.Next(first));
    YAML::Node kept = first;
    ASSERT_TRUE(documents.Next(kept));
    EXPECT_EQ(first["a"].as<int>(), 1);
    EXPECT_FALSE(first["b"]);
    EXPECT_EQ(kept["b"].as<int>(), 2);
}

TEST(KYamlDocument, ASyntaxErrorShowsOnlyWhenItsDocumentIsReached) {
    KYamlDocument documents(
        "a: 1\n"
        "---\n"
        "b: 2\n"
        "  c: 3\n");
    YAML::Node document;
    ASSERT_TRUE(documents.Next(document));
    EXPECT_EQ(document["a"].as<int>(), 1);
    try {
        documents.Next(document);
        FAIL() << "the second document is broken";
    } catch (const YAML::ParserException& e) {
        EXPECT_EQ(e.mark.line, 3);  // counted from 0 in the whole text
    }
}

TEST(KYamlDocument, AnEmptyDocumentDoesNotEndTheFile) {
    KYamlDocument documents("---\n---\nb: 2\n");
    YAML::Node document;
    ASSERT_TRUE(documents.Next(document));
    EXPECT_TRUE(document.IsNull());
    ASSERT_TRUE(documents.Next(document));
    EXPECT_EQ(document["b"].as<int>(), 2);
    EXPECT_FALSE(documents.Next(document));
}

TEST(KYamlDocument, LaterDocumentsAfterAByteOrderMarkWindowsLineEndsOrUtf8) {
    for (const char* text :
         {"\xEF\xBB\xBF"
          "a: 1\n---\nb: 2\n",
          "a: 1\r\n---\r\nb: 2\r\n", "a: d\xC3\xA9j\xC3\xA0 # \xE2\x82\xAC\n---\nb: 2\n"}) {
        KYamlDocument documents(text);
        YAML::Node document;
        ASSERT_TRUE(documents.Next(document));
        ASSERT_TRUE(documents.Next(document));
        ASSERT_TRUE(document.IsMap()) << text;
        EXPECT_EQ(document["b"].as<int>(), 2);
        EXPECT_EQ(document["b"].Mark().line, 2);
    }
}

TEST(KYamlDocument, OpensAFileOrReportsThatItCannot) {
    KTempDir dir;
    auto documents = KYamlDocument::OpenFile(dir.File("s.yaml", "x: 5\n"));
    ASSERT_NE(documents, nullptr);
    YAML::Node document;
    ASSERT_TRUE(documents->Next(document));
    EXPECT_EQ(document["x"].as<int>(), 5);
    EXPECT_EQ(KYamlDocument::OpenFile(dir / "absent.yaml"), nullptr);
}
