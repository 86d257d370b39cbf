#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/CallerId/CallerIdFSKDecoder.h"
#include "VX9/CallerId/FSKBuffer.h"
#include "VX9/vx9api.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A message with its checksum appended.
Bytes Message(Bytes bytes) {
    unsigned char sum = 0;
    for (unsigned char b : bytes)
        sum = static_cast<unsigned char>(sum + b);
    bytes.push_back(static_cast<unsigned char>(-sum));
    return bytes;
}
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class KRecordingDecoder : public CallerIdFSKDecoder {
public:
    std::vector<std::string> heard;
    // What receive answered for each byte.
    std::vector<bool> Feed(const Bytes& bytes) {
        std::vector<bool> answers;
        for (unsigned char b : bytes)
            answers.push_back(receive(b));
        return answers;
    }
    std::string Number() const { return number.c_str(); }
    std::string Name() const { return name.c_str(); }
    std::string Date() const { return dateTime.c_str(); }

protected:
    void onSuccess() override { heard.push_back("success"); }
    void onFail(const char* text) override { heard.push_back(std::string("fail ") + text); }
};

std::string Refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const rozozi::KException& error) {
        return error.what();
    }
    return "";
}

TEST(FSKBuffer, BoundsOfEveryAccess) {
    FSKBuffer buffer(3);
    buffer << 0x10 << 0x20;
    EXPECT_EQ(buffer.getCheckSum(), 0xD0);
    buffer << 0x30;
    EXPECT_EQ(Refusal([&] { buffer << 0x40; }), "Maximum buffer size of 3 exceeded");
    buffer.rewind();
    EXPECT_EQ(buffer[2], 0x30);
    EXPECT_EQ(Refusal([&] { buffer[3]; }), "Maximum relative offset exceeded");
    EXPECT_EQ(buffer.at(1), 0x20);
    EXPECT_EQ(Refusal([&] { buffer.at(3); }), "Maximum absolute offset exceeded");
    EXPECT_EQ(Refusal([&] { buffer.setCount(4); }), "Maximum buffer size of 3 exceeded (4)");
    EXPECT_EQ(Refusal([&] { buffer += 4; }), "Maximum buffer size of 3 exceeded");
    FSKBuffer empty;
    EXPECT_EQ(Refusal([&] { *empty; }), "Buffer empty (NULL)");
    EXPECT_EQ(empty.getCheckSum(), 0);
    // Assignment gives empty storage of the same capacity.
    empty = buffer;
    EXPECT_EQ(empty.capacity(), 3);
    EXPECT_EQ(empty.count(), 0);
}

TEST(FSKBuffer, ReadsStayWithinTheBytesStored) {
    FSKBuffer buffer(150);
    const unsigned char first[] = {1, 2, 3, 4, 5, 6};
    buffer.assign(first, 6);
    buffer.resize(150);
    buffer << 9;
    buffer.rewind();
    EXPECT_EQ(buffer[0], 9);
    // The earlier bytes are still in the storage but are not this message's.
    EXPECT_EQ(Refusal([&] { buffer[1]; }), "Maximum relative offset exceeded");
}

const Bytes kDate = Text("07031005");

TEST(CallerIdFSKDecoder, SdmfGivesNumberAndDateTime) {
    KRecordingDecoder decoder;
    const Bytes message = Message(Bytes{0x04, 0x12} + kDate + Text("1198765432"));
    std::vector<bool> answers = decoder.Feed(message);
    EXPECT_EQ(answers.back(), true);
    answers.pop_back();
    EXPECT_EQ(answers, std::vector<bool>(answers.size(), false));
    unsigned category = 0;
    rozozi::kstring number, name("x");
    ASSERT_EQ(decoder.getCallerId(category, number, name), ksSuccess);
    EXPECT_EQ(category, 1u);
    EXPECT_EQ(number, "1198765432");
    EXPECT_EQ(name, "");
    rozozi::kstring date;
    ASSERT_EQ(decoder.getCallerIdDateTime(date), ksSuccess);
    EXPECT_EQ(date, "07031005");
    EXPECT_EQ(decoder.heard, std::vector<std::string>{"success"});
    // Held: every further byte answers true.
    EXPECT_EQ(decoder.Feed({0x00, 0x04}), (std::vector<bool>{true, true}));
}

TEST(CallerIdFSKDecoder, AnSdmfNumberOfPOrOSaysWhyThereIsNone) {
    const struct {
        const char* digits;
        const char* number;
    } cases[] = {
        {"P", "_Private_"}, {"p", "_Private_"}, {"O", "_NotAvailable_"},
        {"o", "_NotAvailable_"}, {"PO", "PO"}, {"7", "7"},
    };
    for (const auto& c : cases) {
        KRecordingDecoder decoder;
        const Bytes body = kDate + Text(c.digits);
        decoder.Feed(Message(Bytes{0x04, static_cast<unsigned char>(body.size())} + body));
        EXPECT_EQ(decoder.Number(), c.number) << c.digits;
        EXPECT_EQ(decoder.Date(), "07031005") << c.digits;
    }
}

TEST(CallerIdFSKDecoder, AWrongChecksumIsLoggedAndTheNextMessageRead) {
    KRecordingDecoder decoder;
    Bytes bad = Message(Bytes{0x04, 0x0A} + kDate + Text("12"));
    bad.back() = static_cast<unsigned char>(bad.back() + 0x11);
    decoder.Feed(bad);
    EXPECT_EQ(decoder.heard, std::vector<std::string>{"fail Checksum error (accum. 0x11)"});
    EXPECT_FALSE(decoder.isCallerIdentified());
    decoder.Feed(Message(Bytes{0x04, 0x0A} + kDate + Text("34")));
    EXPECT_EQ(decoder.Number(), "34");
}

TEST(CallerIdFSKDecoder, ShortLengthsAndOtherBytesAreSkipped) {
    KRecordingDecoder decoder;
    // Noise, an SDMF length of 8 and an MDMF length of 0 send the decoder
    // back to look for a type byte: the 0x04 right after the 0x80 starts the
    // message.
    decoder.Feed(Bytes{0x55, 0x04, 0x08, 0x80, 0x00} +
                 Message(Bytes{0x04, 0x0B} + kDate + Text("555")));
    EXPECT_EQ(decoder.Number(), "555");
    EXPECT_EQ(decoder.heard, std::vector<std::string>{"success"});
}

TEST(CallerIdFSKDecoder, MdmfParameters) {
    const Bytes date = Bytes{0x01, 0x08} + kDate;
    const struct {
        const char* what;
        Bytes parameters;
        const char* number;
        const char* name;
        bool success;
    } cases[] = {
        {"number and name",
         date + Bytes{0x02, 0x03} + Text("123") + Bytes{0x07, 0x03} + Text("Ann"), "123", "Ann",
         true},
        {"private number", date + Bytes{0x04, 0x01, 'P'}, "_Private_", "", true},
        {"lower-case private", date + Bytes{0x04, 0x01, 'p'}, "_Private_", "", true},
        {"number not available", date + Bytes{0x04, 0x01, 'O'}, "_NotAvailable_", "", true},
        {"private name", Bytes{0x02, 0x01, '9', 0x08, 0x01, 'P'}, "9", "_Private_", true},
        {"type 3 before type 2", Bytes{0x03, 0x02} + Text("77") + Bytes{0x02, 0x02} + Text("88"),
         "88", "", true},
        {"type 3 after type 2", Bytes{0x02, 0x02} + Text("88") + Bytes{0x03, 0x02} + Text("77"),
         "88", "", true},
        {"name only", date + Bytes{0x07, 0x02} + Text("Bo"), "", "Bo", true},
        // Parameters we do not take are stepped over by their length.
        {"type 6", Bytes{0x02, 0x01, '5', 0x06, 0x01, 'x'}, "5", "", true},
        {"call type first", Bytes{0x11, 0x01, 0x01} + date + Bytes{0x02, 0x02} + Text("42") +
                                Bytes{0x07, 0x02} + Text("Al"),
         "42", "Al", true},
        {"unknown of length 0 last", Bytes{0x02, 0x01, '7', 0x55, 0x00}, "7", "", true},
    };
    for (const auto& c : cases) {
        KRecordingDecoder decoder;
        const Bytes message =
            Message(Bytes{0x80, static_cast<unsigned char>(c.parameters.size())} + c.parameters);
        const bool held = decoder.Feed(message).back();
        EXPECT_EQ(held, std::string(c.number) != "") << c.what;
        EXPECT_EQ(decoder.Number(), c.number) << c.what;
        EXPECT_EQ(decoder.Name(), c.name) << c.what;
        EXPECT_EQ(decoder.heard,
                  c.success ? std::vector<std::string>{"success"} : std::vector<std::string>{})
            << c.what;
    }
}

TEST(CallerIdFSKDecoder, AParameterRunningPastTheMessageEndsTheDecoding) {
    KRecordingDecoder decoder;
    // An earlier, longer message leaves its bytes in the storage.
    decoder.Feed(Message(Bytes{0x80, 0x0C, 0x02, 0x0A} + Text("1234567890")));
    decoder.reset();
    decoder.Feed(Message(Bytes{0x80, 0x03, 0x02, 0x08, '5'}));
    EXPECT_EQ(decoder.heard,
              (std::vector<std::string>{"success", "fail Maximum relative offset exceeded"}));
    EXPECT_FALSE(decoder.isCallerIdentified());
    // An absence marker whose length runs past the end.
    KRecordingDecoder other;
    other.Feed(Message(Bytes{0x80, 0x03, 0x04, 0x05, 'P'}));
    EXPECT_EQ(other.heard, (std::vector<std::string>{"fail Maximum buffer size of 150 exceeded"}));
    EXPECT_EQ(other.Number(), "");
}

TEST(CallerIdFSKDecoder, AMessageLongerThanItsBufferIsDropped) {
    KRecordingDecoder decoder;
    Bytes parameters = Bytes{0x02, 0xFD} + Bytes(0xFD, '1');
    decoder.Feed(Message(Bytes{0x80, 0xFF} + parameters));
    EXPECT_TRUE(decoder.heard.empty());
    EXPECT_FALSE(decoder.isCallerIdentified());
    decoder.Feed(Message(Bytes{0x04, 0x09} + kDate + Text("7")));
    EXPECT_EQ(decoder.Number(), "7");
}

}  // namespace
