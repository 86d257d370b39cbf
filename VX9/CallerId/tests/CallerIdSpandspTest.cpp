// Our FSK messages against an independent implementation: spandsp's ADSI
// field parser reads every message our generator builds, and CLASS
// messages built with spandsp decode in our decoder to the same values.
// spandsp's CLIP-DTMF transmitter sends the DTMF forms, its DTMF receiver
// hears them, and our DTMF detector reads the digits.
// Skipped when libspandsp-dev is not installed.

#include <gtest/gtest.h>

#include "KCallerIdTestSupport.h"
#include "VX9/CallerId/CallerIdDTMFDetector.h"
#include "VX9/CallerId/CallerIdFSKDecoder.h"
#include "VX9/CallerId/CallerIdFSKGenerator.h"

#ifdef VX9_HAVE_SPANDSP
#include <spandsp.h>
#endif

using namespace cidtest;

namespace {

using Bytes = std::vector<unsigned char>;

// A member that nothing fills stays empty, so a message without a name compares equal to "". The
// order date, number, name matters, because Feed and the case tables fill the struct by position.
struct KFields {
    std::string date, number, name;
};

class SpandspCheck : public KLineFixture {
protected:
    void SetUp() override {
#ifndef VX9_HAVE_SPANDSP
        // GTEST_SKIP returns from SetUp at once, so the line fixture is not set up and the test
        // body does not run. Without it the bodies, which compile to nothing when the library is
        // absent, would count as passed.
        GTEST_SKIP() << "libspandsp-dev is not installed: the independent check is skipped";
#endif
        KLineFixture::SetUp();
    }
    // What our generator builds for a call.
    Bytes Built(FskCIdFormat format, const std::string& call) {
        config::CallerIdFSKGeneratorProfile settings;
        settings.Format = format;
        CallerIdFSKGenerator generator(settings);
        KCallText text(call);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the bytes.
        EXPECT_EQ(generator.setParameters(text.get()), ksSuccess) << call;
        unsigned short n = 0;
        // The call reports the message length through n. The bytes are copied into the result, so
        // it does not depend on the local generator, which ends with this function.
        const unsigned char* data = generator.getCallerIdData(n);
        return Bytes(data, data + n);
    }
};

// Runs the real decoder without a modem: the bytes go straight into receive, and the values are
// read from the decoder's own members afterwards. Nothing here resets the decoder between
// messages, so the tests use a new object for each one.
class KDecoded : public CallerIdFSKDecoder {
public:
    KFields Feed(const Bytes& bytes) {
        for (unsigned char b : bytes)
            receive(b);
        return {dateTime.c_str(), number.c_str(), name.c_str()};
    }

protected:
    void onSuccess() override {}
    // A decoding error becomes a test failure that does not stop the test, so the field
    // comparisons still run and show how far the decoder got.
    void onFail(const char* text) override { ADD_FAILURE() << text; }
};

#ifdef VX9_HAVE_SPANDSP
// The parser needs a receiver state, and creating one takes a message callback. No audio is fed to
// that receiver, so there is nothing to deliver here.
void Ignore(void*, const uint8_t*, int) {}

// The fields spandsp's parser finds in a CLASS message (checksum included).
KFields Parsed(const Bytes& message) {
    adsi_rx_state_t* rx = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, &Ignore, nullptr);
    KFields fields;
    uint8_t type = 0;
    const uint8_t* body = nullptr;
    int length = 0;
    // A position of -1 starts the walk; each call then returns the position to hand to the next
    // one.
    int pos = -1;
    // The first byte tells the two message formats apart. An empty message makes at() throw, which
    // fails the test instead of reading out of bounds.
    const bool multiple = message.at(0) == CLASS_MDMF_CALLERID;
    // spandsp's message length leaves the checksum out; a length of -1
    // ends the fields, -2 marks a corrupt structure.
    const int withoutChecksum = static_cast<int>(message.size()) - 1;
    // The bound keeps a parser that never reports an end from hanging the test. The first round
    // goes to the message type, which leaves 15 for fields.
    for (int round = 0; round < 16; ++round) {
        pos = adsi_next_field(rx, message.data(), withoutChecksum, pos, &type, &body, &length);
        if (pos <= 0 || length < 0)
            break;
        // The first call yields the message type with no body. Skipping empty results keeps a null
        // body pointer from reaching the string constructor below.
        if (length == 0)
            continue;
        const std::string value(reinterpret_cast<const char*>(body), static_cast<size_t>(length));
        // The single format has no field types: eight characters of date, MMDDHHMM, are followed
        // directly by the number. "070310055511987654321" splits into "07031005" and
        // "5511987654321".
        if (!multiple) {
            fields.date = value.substr(0, 8);
            fields.number = value.substr(8);
        } else if (type == MCLASS_DATETIME) {
            fields.date = value;
        } else if (type == MCLASS_CALLER_NUMBER) {
            fields.number = value;
        } else if (type == MCLASS_CALLER_NAME) {
            fields.name = value;
        } else if (type == MCLASS_ABSENCE1) {
            // An absence reason takes the place of the number, in the same markers our side uses.
            // "P" gives "_Private_" and any other reason "_NotAvailable_".
            fields.number = value == "P" ? "_Private_" : "_NotAvailable_";
        }
    }
    EXPECT_NE(length, -2) << "the message structure is not sound";
    adsi_rx_free(rx);
    return fields;
}

// A CLASS message built field by field by spandsp, with length and checksum.
Bytes SpandspMessage(uint8_t kind, const std::vector<std::pair<uint8_t, std::string>>& fields) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_CLASS);
    uint8_t message[256] = {};
    // A length of -1 opens a new message: the kind goes into byte 0 and byte 1 is kept for the
    // length. Each later call appends at the length the previous one returned, so the result must
    // be carried along.
    int length = adsi_add_field(tx, message, -1, kind, nullptr, 0);
    for (const auto& [type, value] : fields)
        length = adsi_add_field(tx, message, length, type,
                                reinterpret_cast<const uint8_t*>(value.data()),
                                static_cast<int>(value.size()));
    adsi_tx_free(tx);
    Bytes bytes(message, message + length);
    // The transmitter fills in the length and the checksum when it takes
    // the message; we take it ourselves.
    bytes.at(1) = static_cast<unsigned char>(bytes.size() - 2);
    unsigned char sum = 0;
    for (unsigned char b : bytes)
        sum = static_cast<unsigned char>(sum + b);
    // The checksum is the two's complement of the sum modulo 256, so all bytes together add up to
    // 0: a sum of 0xF0 gives 0x10. The sum covers the length byte, which must therefore be final
    // by now.
    bytes.push_back(static_cast<unsigned char>(-sum));
    return bytes;
}
#endif

TEST_F(SpandspCheck, SpandspReadsEveryMessageWeBuild) {
#ifdef VX9_HAVE_SPANDSP
    // No call text carries a date, yet each row expects 07031005, so the time the generator stamps
    // has to be held fixed outside this table. The third row expects the privacy marker as the
    // number and no name. The last row shows the limit on numbers: 23 digits go in and the first
    // 20 come out.
    const struct {
        FskCIdFormat format;
        const char* call;
        KFields expected;
    } cases[] = {
        {SDMF, "orig_addr=\"5511987654321\"", {"07031005", "5511987654321", ""}},
        {MDMF, "orig_addr=\"1234\" orig_name=\"Anne Smith\"", {"07031005", "1234", "Anne Smith"}},
        {MDMF, "orig_name=\"_Private_\"", {"07031005", "_Private_", ""}},
        {MDMF, "orig_addr=\"12345678901234567890123\"", {"07031005", "12345678901234567890", ""}},
    };
    for (const auto& c : cases) {
        const KFields parsed = Parsed(Built(c.format, c.call));
        EXPECT_EQ(parsed.date, c.expected.date) << c.call;
        EXPECT_EQ(parsed.number, c.expected.number) << c.call;
        EXPECT_EQ(parsed.name, c.expected.name) << c.call;
    }
#endif
}

TEST_F(SpandspCheck, SpandspMessagesDecodeInOurDecoder) {
#ifdef VX9_HAVE_SPANDSP
    // Type 0 in this message adds bare text without a type or length of its own, so the decoder
    // has to split date and number by position. The second message tags each field instead.
    KDecoded sdmf;
    const KFields single =
        sdmf.Feed(SpandspMessage(CLASS_SDMF_CALLERID, {{0, "12251530"}, {0, "8005551212"}}));
    EXPECT_EQ(single.date, "12251530");
    EXPECT_EQ(single.number, "8005551212");

    KDecoded mdmf;
    const KFields multiple =
        mdmf.Feed(SpandspMessage(CLASS_MDMF_CALLERID, {{MCLASS_DATETIME, "01020304"},
                                                       {MCLASS_CALLER_NUMBER, "5551234"},
                                                       {MCLASS_CALLER_NAME, "Joe Bloggs"}}));
    EXPECT_EQ(multiple.date, "01020304");
    EXPECT_EQ(multiple.number, "5551234");
    EXPECT_EQ(multiple.name, "Joe Bloggs");
#endif
}

#ifdef VX9_HAVE_SPANDSP
// The receiver may deliver the digits in several pieces, so they are appended, and by length
// rather than as a terminated string.
void Heard(void* user, const char* digits, int length) {
    static_cast<std::string*>(user)->append(digits, static_cast<size_t>(length));
}

// The digits spandsp's DTMF receiver hears in the audio of a CLIP-DTMF
// message that spandsp's transmitter builds of the fields and sends.
std::string SentBySpandsp(uint8_t ending,
                          const std::vector<std::pair<uint8_t, std::string>>& fields) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_CLIP_DTMF);
    uint8_t message[256] = {};
    // The ending is given first, as the type of the opening call, but it is sent last: 'C' with a
    // caller number of 5551234 goes out as "A5551234C".
    int length = adsi_add_field(tx, message, -1, ending, nullptr, 0);
    for (const auto& [type, value] : fields)
        length = adsi_add_field(tx, message, length, type,
                                reinterpret_cast<const uint8_t*>(value.data()),
                                static_cast<int>(value.size()));
    EXPECT_GT(adsi_tx_put_message(tx, message, length), 0);
    std::string heard;
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, &Heard, &heard);
    int16_t block[160];
    // The transmitter returns 0 samples when the message is over. The last block may be shorter
    // than 160, so n is what the receiver gets.
    for (int n; (n = adsi_tx(tx, block, 160)) > 0;)
        dtmf_rx(rx, block, n);
    // The block still holds audio from the transmitter and must be cleared before it serves as
    // silence. Ten blocks make 1600 samples, or 0.2 s at 8000 Hz.
    std::fill(std::begin(block), std::end(block), int16_t{0});
    for (int i = 0; i < 10; ++i)
        dtmf_rx(rx, block, 160);  // the last tone's end
    dtmf_rx_free(rx);
    adsi_tx_free(tx);
    return heard;
}
#endif

TEST_F(SpandspCheck, SpandspClipDtmfFormsReadAsTheNumberOrTheAbsence) {
#ifdef VX9_HAVE_SPANDSP
    // The rows without a caller number read as an absence, so D1 and B10 both mean private. Where
    // a caller number is present it wins: "A5551234D0123B10C" gives 5551234 in spite of the
    // redirect number and the absence code behind it.
    const struct {
        uint8_t ending;
        std::vector<std::pair<uint8_t, std::string>> fields;
        const char* sent;
        const char* number;
    } cases[] = {
        {CLIP_DTMF_C_TERMINATED, {{CLIP_DTMF_C_CALLER_NUMBER, "5551234"}}, "A5551234C", "5551234"},
        {CLIP_DTMF_C_TERMINATED, {{'D', "1"}}, "D1C", "_Private_"},
        {CLIP_DTMF_C_TERMINATED, {{CLIP_DTMF_C_ABSENCE, "10"}}, "B10C", "_Private_"},
        {CLIP_DTMF_C_TERMINATED, {{CLIP_DTMF_C_ABSENCE, "00"}}, "B00C", "_NotAvailable_"},
        {CLIP_DTMF_C_TERMINATED,
         {{CLIP_DTMF_C_CALLER_NUMBER, "5551234"},
          {CLIP_DTMF_C_REDIRECT_NUMBER, "0123"},
          {CLIP_DTMF_C_ABSENCE, "10"}},
         "A5551234D0123B10C",
         "5551234"},
        {CLIP_DTMF_HASH_TERMINATED,
         {{CLIP_DTMF_HASH_CALLER_NUMBER, "5551234"}},
         "A5551234#",
         "5551234"},
        {CLIP_DTMF_HASH_TERMINATED, {{CLIP_DTMF_HASH_ABSENCE, "3"}}, "D3#", "_NotAvailable_"},
    };
    for (const auto& c : cases) {
        const std::string heard = SentBySpandsp(c.ending, c.fields);
        EXPECT_EQ(heard, c.sent);
        config::CallerIdDTMFDetectorProfile settings;
        settings.Category = false;
        // The ending's value is the very character sent last, 'C' or '#', so it can serve as the
        // detector's trailer.
        settings.Trailer = static_cast<char>(c.ending);
        CallerIdDTMFDetector profile(settings);
        Detector().updateConfig(&profile);
        // Several rows use equal settings, and an equal profile keeps the bound copy with its
        // state. The reset drops the previous row's caller ID, which could otherwise pass for this
        // row's.
        Detector().reset();
        const std::vector<bool> answers = Feed(heard);
        // Calling back() on an empty vector is undefined, so a transmission in which nothing was
        // heard has to stop the test here.
        ASSERT_FALSE(answers.empty()) << c.sent;
        EXPECT_TRUE(answers.back()) << c.sent;
        const KHeld held = Held();
        EXPECT_EQ(held.result, ksSuccess) << c.sent;
        EXPECT_EQ(held.number, c.number) << c.sent;
        EXPECT_EQ(held.name, "") << c.sent;
    }
#endif
}

}  // namespace
