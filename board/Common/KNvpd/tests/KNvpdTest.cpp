// The identification data image: its header checks, the field walk with
// its bounds, the CRC-32 that skips its own bytes (checked against Python's
// zlib as well), Build and Parse as inverses, the typed readers and the
// board table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "board/Common/KNvpd/KNvpd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 0xEE filling makes the spare bytes behind the image differ from zeros, so a parse that
// strayed into them would meet an absurd id and length.
Bytes Image(const KNvpd& vpd, size_t spare = 0) {
    Bytes image(vpd.Size() + spare, 0xEE);
    EXPECT_EQ(vpd.Build(image.data(), image.size()), vpd.Size());
    return image;
}

// Builds an image of 76 bytes: 12 of header, five field headers of 8, and 4 + 4 + 0 + 4 + 12 bytes
// of data. The expected positions in the bounds test follow from this layout, so a change here
// shifts them.
KNvpd Sample() {
    KNvpd vpd;
    vpd.AppendWord(KNvpd::SerialNumber, 0x01ABCDEF);
    vpd.AppendWord(KNvpd::SerialYear, 2026);
    vpd.Append(7, Bytes{});
    vpd.AppendWord(KNvpd::BaseBoardType, 1);
    vpd.Append(KNvpd::DeclaredModule, Bytes{0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2});
    return vpd;
}

// Leaves the stored checksum as it was. That does no harm to the bounds cases, since the walk
// raises before the checksums are compared.
void SetWord(Bytes& image, size_t at, uint32_t value) {
    image[at] = uint8_t(value >> 24);
    image[at + 1] = uint8_t(value >> 16);
    image[at + 2] = uint8_t(value >> 8);
    image[at + 3] = uint8_t(value);
}

// The size is passed apart from the vector, so a test can claim fewer bytes than the image holds
// and cut it at any point without copying.
std::string Raised(KNvpd& vpd, const Bytes& image, size_t size) {
    try {
        vpd.Parse(image.data(), size);
    } catch (const rozozi::KException& error) {
        EXPECT_EQ(error.GetFile(), "Common/KNvpd/KNvpd");
        return error.what();
    }
    return "(nothing raised)";
}

TEST(KNvpdTest, AnEmptyImageParsesAsValidAndShortOrForeignHeadersRaise) {
    KNvpd vpd;
    Bytes empty = Image(vpd);
    ASSERT_EQ(empty.size(), 12u);
    vpd.AppendWord(1, 5);  // the parse must clear what was there
    EXPECT_TRUE(vpd.Parse(empty.data(), empty.size()));
    EXPECT_TRUE(vpd.Fields().empty());

    // One byte less than the header's 12 is the largest size that must be refused.
    EXPECT_EQ(Raised(vpd, empty, 11), "Invalid VPD Buffer size");
    Bytes foreign = empty;
    // Turns the mark 0x20101119 into 0x20101118, the smallest possible difference.
    foreign[3] ^= 1;
    EXPECT_EQ(Raised(vpd, foreign, foreign.size()), "Invalid VPD version");
}

TEST(KNvpdTest, AFieldCountBeyondTheBufferRaisesByWhatRunsPastTheEnd) {
    const Bytes image = Image(Sample());
    struct Case {
        size_t size;
        uint32_t count;
        const char* text;
    } cases[] = {
        // The sixth field's header would start at the image's end.
        {image.size(), 6, "VPD is buffer too short, current position[76] > buffer size[76]"},
        // Cut inside the last field's data.
        {image.size() - 1, 5,
         "VPD is buffer too short, current field size[12] pos[56] pass buffer end[75]"},
        // Cut inside the second field's header.
        {30, 5, "VPD is buffer too short, current position[24] > buffer size[30]"},
    };
    // The fields start at 12, 24, 36, 44 and 56. Cut to 75 bytes, the last one has 75 - 56 - 8 =
    // 11 bytes left for its 12; cut to 30, the second has 6 left for its header of 8.
    for (const Case& c : cases) {
        Bytes cut = image;
        SetWord(cut, 8, c.count);
        KNvpd vpd;
        EXPECT_EQ(Raised(vpd, cut, c.size), c.text) << c.size;
        // The fields read before the error stay.
        EXPECT_FALSE(vpd.Fields().empty());
    }
}

TEST(KNvpdTest, TheChecksumSkipsItsOwnBytesAndCoversTheRestOfTheImageOnly) {
    const KNvpd sample = Sample();
    const Bytes image = Image(sample, 16);
    const size_t size = sample.Size();
    // Flips one bit in each of the 92 bytes in turn, 76 of the image and 16 spare. A CRC-32
    // detects every single-bit change, so each flip inside the image must either raise or make
    // Parse return false.
    for (size_t at = 0; at < image.size(); ++at) {
        Bytes changed = image;
        changed[at] ^= 0x40;
        KNvpd vpd;
        bool valid = false;
        try {
            valid = vpd.Parse(changed.data(), changed.size());
        } catch (const rozozi::KException&) {
            // The version mark, the count and the lengths are the format's.
            continue;
        }
        // A flip in bytes 4 to 7 also gives false, because the stored value then differs from the
        // unchanged computed one.
        EXPECT_EQ(valid, at >= size) << "byte " << at;
        // The stored checksum's own bytes do not enter the computed one.
        if (at >= 4 && at < 8) {
            EXPECT_EQ(KNvpd::Checksum(changed.data(), size), KNvpd::Checksum(image.data(), size));
        }
    }
}

// Compares against a second program, so that an error shared by Build and Parse, which use the
// same Checksum, cannot hide.
TEST(KNvpdTest, TheChecksumIsZlibsOverTheImageWithoutItsOwnWord) {
    const Bytes image = Image(Sample());
    std::string hex;
    for (uint8_t byte : image) {
        // Two digits and the terminating zero that snprintf writes.
        char two[3];
        snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    // The slices img[:4] and img[8:] leave out the checksum word, and the first result seeds the
    // second call just as Checksum chains its own. The argument needs no quoting, being hex digits
    // only.
    const std::string command =
        "python3 -c \"import zlib,sys; img=bytes.fromhex(sys.argv[1]); "
        "print(zlib.crc32(img[8:], zlib.crc32(img[:4])))\" " + hex + " 2>/dev/null";
    FILE* python = popen(command.c_str(), "r");
    ASSERT_NE(python, nullptr);
    char line[32] = {};
    const bool answered = fgets(line, sizeof line, python) != nullptr;
    // Closed before the skip decision, so the child is reaped on either path and its exit status
    // is known.
    const int status = pclose(python);
    if (!answered || status != 0)
        GTEST_SKIP() << "python3 is not available";
    const uint32_t stored = uint32_t(image[4]) << 24 | uint32_t(image[5]) << 16 |
                            uint32_t(image[6]) << 8 | image[7];
    EXPECT_EQ(std::stoul(line), stored);
    EXPECT_EQ(KNvpd::Checksum(image.data(), image.size()), stored);
}

TEST(KNvpdTest, BuildThenParseGivesTheSameFieldsAndATooSmallBufferRaises) {
    const KNvpd sample = Sample();
    const Bytes image = Image(sample, 100);  // spare flash after the image
    KNvpd parsed;
    EXPECT_TRUE(parsed.Parse(image.data(), image.size()));
    EXPECT_EQ(parsed.Fields(), sample.Fields());
    EXPECT_EQ(parsed.Size(), sample.Size());
    // The empty field advanced the walk by its header alone.
    EXPECT_EQ(parsed.View(7).at(0)->data, Bytes{});

    // With 75 bytes for an image of 76, Build must raise before it writes anything.
    Bytes small(sample.Size() - 1);
    try {
        sample.Build(small.data(), small.size());
        ADD_FAILURE() << "a short buffer was accepted";
    } catch (const rozozi::KException& error) {
        EXPECT_STREQ(error.what(), "VPD is buffer too short, VPD Size");
    }
}

// Returns the error's text, or "(read)" when the value came back, so that one string comparison
// checks both that the read raised and what it said.
std::string Missing(const std::function<uint32_t()>& read) {
    try {
        read();
    } catch (const KTemplateException<EnvError>& error) {
        return error.what();
    }
    return "(read)";
}

TEST(KNvpdTest, TypedReadersTakeTheFirstFieldAndRefuseMissingOrShortOnes) {
    KNvpd vpd = Sample();
    vpd.AppendWord(KNvpd::SerialNumber, 42);  // a second serial: not read
    // Three bytes, one short of a word: the field is present, yet must be reported like a missing
    // one.
    vpd.Append(KNvpd::BaseResourceCount, Bytes{0, 0, 9});
    EXPECT_EQ(vpd.GetSerialNumber(), 0x01ABCDEFu);
    EXPECT_EQ(vpd.GetSerialYear(), 2026u);
    EXPECT_EQ(vpd.GetBaseBoardType(), 1u);
    // No such field exists yet, so the fallback is returned; once 30 is appended below, the same
    // call must prefer the stored value.
    EXPECT_EQ(vpd.GetVoipResourceCount(0), 0u);
    EXPECT_EQ(Missing([&] { return vpd.GetVoipResourceCount(); }),
              "couldn't get property 'voip resource count' from VPD");
    EXPECT_EQ(Missing([&] { return vpd.GetBaseResourceCount(); }),
              "couldn't get property 'base resource count' from VPD");
    vpd.AppendWord(KNvpd::VoipResourceCount, 30);
    EXPECT_EQ(vpd.GetVoipResourceCount(0), 30u);

    // Refers into the list held by vpd, so vpd must outlive it and not be parsed into or cleared
    // meanwhile.
    const KNvpd::Field& module = *vpd.View(KNvpd::DeclaredModule).at(0);
    EXPECT_EQ(VpdWord(module, 2), 2u);
    EXPECT_EQ(Missing([&] { return VpdWord(module, 3); }), "VPD ResID 5, index out of bounds [3]");
}

TEST(KNvpdTest, TheBoardTableKnowsTheFiveBoardsAndNothingElse) {
    const KNvpd vpd;
    // These three boards cover each distinct pair of offset and size in the table.
    EXPECT_EQ(vpd.BoardBase("pelmo_bone_01"), std::make_pair(16384u, 4096u));
    EXPECT_EQ(vpd.BoardBase("pelmo_am17_01"), std::make_pair(8192u, 4096u));
    EXPECT_EQ(vpd.BoardBase("pelmo_am17_nonsense"), std::make_pair(1024u, 2048u));
    // An empty name, a prefix, a trailing space and another case must all fail: the lookup takes
    // exact names only.
    for (const char* name : {"", "pelmo_bone", "pelmo_bone_01 ", "PELMO_AM17_01", "box"}) {
        try {
            vpd.BoardBase(name);
            ADD_FAILURE() << name;
        } catch (const rozozi::KException& error) {
            EXPECT_STREQ(error.what(), "Invalid Board");
        }
    }
}

}  // namespace
