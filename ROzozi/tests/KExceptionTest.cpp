/*
 * Checks the message, the owner's description, the file and line and the common base type of the
 * exceptions by building or throwing them and comparing what they report.
 */
#include <gtest/gtest.h>

#include "ROzozi/KBaseException.h"

namespace {
struct KOwnerForTest {
    rozozi::kstring fileName;
};
// Gives the text that the owner test expects in parentheses behind the message:
// config[/tmp/klog.cfg] for the file name /tmp/klog.cfg.
rozozi::kstring KExceptionOwnerDescription(const KOwnerForTest& owner) {
    return rozozi::fstring("config[%s]", owner.fileName.c_str());
}
}  // namespace

TEST(KException, LocatedExceptionWhatIsTheTextAlone) {
    try {
        KTHROW("failed %d", 7);
    } catch (const rozozi::KException& e) {
        EXPECT_STREQ(e.what(), "failed 7");
        // The place is named from the repository, never the build machine's path.
        EXPECT_EQ(e.GetFile(), "ROzozi/tests/KExceptionTest.cpp");
        EXPECT_GT(e.GetLine(), 0);
    }
    rozozi::KException plain("x %s %d", "y", 3);
    EXPECT_STREQ(plain.what(), "x y 3");
    EXPECT_EQ(plain.GetFile(), "Unknown");
    EXPECT_EQ(plain.GetLine(), 0);
}

TEST(KException, OwnerDescriptionIsAppended) {
    KOwnerForTest reader{"/tmp/klog.cfg"};
    KTemplateException<KOwnerForTest> e(&reader, "Section [%s] not found", "X");
    EXPECT_STREQ(e.what(), "Section [X] not found(config[/tmp/klog.cfg])");
}

TEST(KException, NullFormatGivesEmptyMessage) {
    EXPECT_STREQ(KBaseException(static_cast<const char*>(nullptr)).what(), "");
    EXPECT_STREQ(KTemplateException<KOwnerForTest>(static_cast<const char*>(nullptr)).what(), "");
}

TEST(KException, BaseCatchesTheWholeFamily) {
    // Returns false when thrower comes back without throwing; an exception outside the family
    // would leave the lambda and fail the test by itself.
    auto caught = [](auto thrower) {
        try {
            thrower();
        } catch (const KBaseException&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(caught([] { throw rozozi::KException("a"); }));
    EXPECT_TRUE(caught([] { throw KTemplateException<KOwnerForTest>("b"); }));
    EXPECT_TRUE(caught([] { throw KNotImplementedException("c"); }));
}

TEST(KException, OverlongMessageRaisesRuntimeError) {
    // Too long a text is not cut: the constructor itself throws std::runtime_error.
    std::string big(20480, 'm');
    EXPECT_THROW(KBaseException("%s", big.c_str()), std::runtime_error);
}
