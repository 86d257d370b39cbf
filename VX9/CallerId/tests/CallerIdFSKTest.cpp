#include <gtest/gtest.h>

#include "KCallerIdTestSupport.h"
#include "VX9/CallerId/CallerIdFSKDetector.h"
#include "VX9/CallerId/CallerIdFSKGenerator.h"

using namespace cidtest;
using vx9test::AdvanceTimers;  // the timer service runs on a 25 ms grid of virtual time
using vx9test::LogCount;

namespace {

using Bytes = std::vector<unsigned char>;

std::string Symbols(const Bytes& message) {
    return std::string(message.begin(), message.end());
}
// SDMF with the checksum.
Bytes Sdmf(const std::string& number) {
    Bytes bytes{0x04, static_cast<unsigned char>(8 + number.size())};
    for (char c : "07031005" + number)
        bytes.push_back(static_cast<unsigned char>(c));
    unsigned char sum = 0;
    for (unsigned char b : bytes)
        sum = static_cast<unsigned char>(sum + b);
    bytes.push_back(static_cast<unsigned char>(-sum));
    return bytes;
}

class FskDetector : public KLineFixture {
protected:
    void Bind(const config::CallerIdFSKDetectorProfile& settings = {}) {
        CallerIdFSKDetector profile(settings);
        Detector().updateConfig(&profile);
    }
    static config::CallerIdFSKDetectorProfile AfterRings(int16_t skipped) {
        config::CallerIdFSKDetectorProfile settings;
        settings.NumOfSkippedRings = skipped;
        settings.Modulation = BELL;
        settings.Trigger = 7;
        return settings;
    }
};

TEST_F(FskDetector, OneSkippedRingOpensTheWindowAtTheSecondRingStartAndClosesItAtTheThird) {
    Bind(AfterRings(1));
    Detector().reset();
    EXPECT_EQ(dsp.Calls(), std::vector<std::string>{"detection off Bell202 7"});
    dsp.Clear();
    Detector().onRing(true);
    Detector().onRing(false);
    EXPECT_TRUE(dsp.Calls().empty());
    Detector().onRing(true);
    EXPECT_EQ(dsp.Calls(), std::vector<std::string>{"detection on Bell202 7"});
    Detector().onRing(false);
    Detector().onRing(true);
    EXPECT_EQ(dsp.Calls(),
              (std::vector<std::string>{"detection on Bell202 7", "detection off Bell202 7"}));
}

TEST_F(FskDetector, BeforeRingDetectsFromTheResetAndASuccessClosesTheWindow) {
    config::CallerIdFSKDetectorProfile settings;
    settings.BeforeRing = true;
    Bind(settings);
    Detector().reset();
    EXPECT_EQ(dsp.Calls(), std::vector<std::string>{"detection on V23 4"});
    const std::vector<bool> answers = Feed(Symbols(Sdmf("5551234")));
    EXPECT_TRUE(answers.back());
    EXPECT_EQ(dsp.Calls(), (std::vector<std::string>{"detection on V23 4", "detection off V23 4"}));
    const KHeld held = Held();
    EXPECT_EQ(held.result, ksSuccess);
    EXPECT_EQ(held.number, "5551234");
    EXPECT_EQ(held.category, 1u);
    char header = 'x';
    EXPECT_FALSE(Detector().getCallerIdHeader(header));
    EXPECT_EQ(header, 'x');
}

TEST_F(FskDetector, TheDebugOptionShowsTheCallerIdReceived) {
    KLogger::OverwriteOption(klsRIViZ, klRivizDebug);
    Bind(AfterRings(0));
    Detector().reset();
    Detector().onRing(true);
    const size_t earlier = LogCount("fw_obx", "Caller id received: 5551234 \"\"");
    Feed(Symbols(Sdmf("5551234")));
    KLogger::ReleaseOverwrittenOption(klsRIViZ);
    EXPECT_EQ(LogCount("fw_obx", "Caller id received: 5551234 \"\""), earlier + 1);
}

TEST_F(FskDetector, NoRingInTimeForgetsItAndDetectsAgain) {
    config::CallerIdFSKDetectorProfile settings;
    settings.BeforeRing = true;
    settings.MaxDelayToRing = 1000;
    Bind(settings);
    Detector().reset();
    Feed(Symbols(Sdmf("5551234")));
    dsp.Clear();
    AdvanceTimers(975);
    EXPECT_TRUE(Detector().isCallerIdentified());
    AdvanceTimers(50);
    EXPECT_EQ(Held().result, ksFail);
    EXPECT_EQ(dsp.Calls(), std::vector<std::string>{"detection on V23 4"});

    // A ring edge in time stops the wait: the caller ID stays.
    Feed(Symbols(Sdmf("777")));
    Detector().onRing(true);
    AdvanceTimers(2000);
    EXPECT_EQ(Held().number, "777");
}

TEST_F(FskDetector, AWrongChecksumIsLoggedWithTheChannel) {
    Bind(AfterRings(0));
    Detector().reset();
    dsp.Clear();
    Detector().onRing(true);
    const size_t earlier = LogCount("fw_obx", "Checksum error (accum. 0x2a)");
    Bytes bad = Sdmf("12");
    bad.back() = static_cast<unsigned char>(bad.back() + 0x2A);
    Feed(Symbols(bad));
    size_t found = 0;
    for (const std::string& line : rozozi::test::LogLines("fw_obx"))
        if (line.find("Checksum error (accum. 0x2a)") != std::string::npos) {
            ++found;
            EXPECT_NE(line.find("|D"), std::string::npos) << line;
        }
    EXPECT_EQ(found, earlier + 1);
    EXPECT_EQ(dsp.Calls(),
              (std::vector<std::string>{"detection on Bell202 7", "detection off Bell202 7"}));
    EXPECT_FALSE(Detector().isCallerIdentified());
}

TEST_F(FskDetector, ABoardLineIsNeverSwitched) {
    module = false;
    Bind(AfterRings(0));
    Detector().reset();
    Detector().onRing(true);
    Feed(Symbols(Sdmf("5551234")));
    Detector().onRing(true);
    EXPECT_TRUE(dsp.Calls().empty());
    EXPECT_EQ(Held().number, "5551234");
}

TEST_F(FskDetector, AModuleLineWithoutTheFeatureRefusesTheSwitch) {
    Bind(AfterRings(0));
    Fxo().DspHandlers().Set(KDspFeatures::FskDetection, nullptr);
    try {
        Detector().onRing(true);
        ADD_FAILURE() << "switched without a handler";
    } catch (const KNotImplementedException& error) {
        EXPECT_STREQ(error.what(), "DSP Feature: 11");
    }
}

class FskGenerator : public KLineFixture {
protected:
    void Bind(const config::CallerIdFSKGeneratorProfile& settings = {}) {
        CallerIdFSKGenerator profile(settings);
        Generator().updateConfig(&profile);
    }
    static config::CallerIdFSKGeneratorProfile Mdmf() {
        config::CallerIdFSKGeneratorProfile settings;
        settings.Format = MDMF;
        return settings;
    }
    Bytes Message() {
        Bytes all;
        Generator().WithProfile([&](CallerIdGenerator& profile) {
            unsigned short n = 0;
            const unsigned char* data =
                static_cast<CallerIdFSKGenerator&>(profile).getCallerIdData(n);
            all.assign(data, data + n);
        });
        return all;
    }
    int Call(const std::string& text) {
        KCallText call(text);
        return Generator().setParameters(call.get());
    }
    static Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }
    static Bytes With(Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static unsigned char SumOf(const Bytes& bytes) {
        unsigned char sum = 0;
        for (unsigned char b : bytes)
            sum = static_cast<unsigned char>(sum + b);
        return sum;
    }
};

TEST_F(FskGenerator, SdmfOfThirteenDigits) {
    Bind();
    ASSERT_EQ(Call("orig_addr=\"5511987654321\""), ksSuccess);
    const Bytes message = Message();
    ASSERT_EQ(message.size(), 24u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 23),
              With(With(Bytes{0x04, 0x15}, Ascii("07031005")), Ascii("5511987654321")));
    EXPECT_EQ(SumOf(message), 0);
    EXPECT_TRUE(Generator().isCallerIdentified());
    EXPECT_EQ(Generator().getCallerIdDuration(), 600u);
    EXPECT_EQ(Generator().getGuardTime(), 500u);
    EXPECT_FALSE(Generator().isBeforeRing());

    ASSERT_EQ(Generator().sendCallerId(), ksSuccess);
    const std::vector<FSKGenParams> sent = dsp.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].format, static_cast<uint32_t>(SDMF));
    EXPECT_EQ(sent[0].modulation, static_cast<uint32_t>(V23));
    EXPECT_FLOAT_EQ(sent[0].attenuation, 1.0f);
    EXPECT_EQ(sent[0].seizureBits, 300);
    EXPECT_EQ(sent[0].markBits, 180);
    EXPECT_EQ(sent[0].data, message);
}

TEST_F(FskGenerator, MdmfLayouts) {
    const Bytes date = With(Bytes{0x01, 0x08}, Ascii("07031005"));
    const struct {
        const char* call;
        Bytes body;  // after type and length, before the checksum
        bool identified;
    } cases[] = {
        {"orig_name=\"_private_\"", With(date, Bytes{0x04, 0x01, 'P'}), true},
        {"orig_addr=\"123\" orig_name=\"_NOTAVAILABLE_\"", With(date, Bytes{0x04, 0x01, 'O'}),
         true},
        {"orig_name=\"Anne\"", With(date, With(Bytes{0x07, 0x04}, Ascii("Anne"))), true},
        {"orig_addr=\"123\" orig_name=\"Bo\"",
         With(With(date, With(Bytes{0x02, 0x03}, Ascii("123"))),
              With(Bytes{0x07, 0x02}, Ascii("Bo"))),
         true},
        {"orig_addr=\"1234567890123456789012345\"",
         With(date, With(Bytes{0x02, 0x14}, Ascii("12345678901234567890"))), true},
    };
    for (const auto& c : cases) {
        Bind(Mdmf());
        ASSERT_EQ(Call(c.call), ksSuccess) << c.call;
        const Bytes message = Message();
        const Bytes head{0x80, static_cast<unsigned char>(c.body.size())};
        EXPECT_EQ(Bytes(message.begin(), message.end() - 1), With(head, c.body)) << c.call;
        EXPECT_EQ(SumOf(message), 0) << c.call;
        EXPECT_EQ(Generator().isCallerIdentified(), c.identified) << c.call;
    }
}

TEST_F(FskGenerator, RefusedTextsLeaveNoCallerId) {
    Bind(Mdmf());
    ASSERT_EQ(Call("orig_addr=\"5511\""), ksSuccess);
    EXPECT_EQ(Call("orig_addr=\"+5511\""), ksFail);
    EXPECT_FALSE(Generator().isCallerIdentified());
    EXPECT_EQ(Generator().getCallerIdDuration(), 0u);
    EXPECT_EQ(Generator().sendCallerId(), ksFail);
    EXPECT_TRUE(Message().empty());
    EXPECT_EQ(Call("orig_addr=\"55\" orig_name=\"A\tB\""), ksFail);
    EXPECT_TRUE(dsp.Sent().empty());
}

TEST_F(FskGenerator, SdmfWithAName) {
    Bind();
    ASSERT_EQ(Call("orig_name=\"Anne\""), ksSuccess);
    const Bytes message = Message();
    ASSERT_EQ(message.size(), 11u);
    EXPECT_EQ(message[1], 8);
    EXPECT_FALSE(Generator().isCallerIdentified());
    EXPECT_EQ(Generator().sendCallerId(), ksFail);
}

TEST_F(FskGenerator, UnformattedBytesAreTheName) {
    config::CallerIdFSKGeneratorProfile settings;
    settings.Format = UNFORMATTED;
    settings.BeforeRing = true;
    Bind(settings);
    ASSERT_EQ(Call("orig_addr=\"1\" orig_name=\"abc\""), ksSuccess);
    EXPECT_EQ(Message(), Ascii("abc"));
    EXPECT_EQ(Generator().getCallerIdDuration(), 25u);
    EXPECT_EQ(Generator().getGuardTime(), 700u);
    ASSERT_EQ(Call("orig_name=\"abc\""), ksSuccess);
    EXPECT_FALSE(Generator().isCallerIdentified());
    EXPECT_EQ(Generator().sendCallerId(), ksFail);
}

TEST_F(FskGenerator, ABoardLineCannotSendFsk) {
    module = false;
    // The board's own transport refuses FSK sending.
    KMixerChannel& line = Fxo();
    for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
        line.DspHandlers().Set(feature, &vx9test::NoTransport());
    CallerIdFSKGenerator profile;
    ChannelCIdGenerator binding(&line);
    binding.updateConfig(&profile);
    KCallText call("orig_addr=\"5551234\"");
    ASSERT_EQ(binding.setParameters(call.get()), ksSuccess);
    const size_t refused = LogCount("fw_obx", "Function SendFSK not implemented");
    const size_t missing = LogCount("fw_obx", "DSP Feature: 2");
    EXPECT_EQ(binding.sendCallerId(), ksFail);
    EXPECT_EQ(LogCount("fw_obx", "Function SendFSK not implemented"), refused + 1);
    line.DspHandlers().Set(KDspFeatures::FskGeneration, nullptr);
    EXPECT_EQ(binding.sendCallerId(), ksFail);
    EXPECT_EQ(LogCount("fw_obx", "DSP Feature: 2"), missing + 1);
}

}  // namespace
