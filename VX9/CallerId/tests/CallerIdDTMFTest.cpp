#include <gtest/gtest.h>

#include "KCallerIdTestSupport.h"
#include "VX9/CallerId/CallerIdDTMFDetector.h"
#include "VX9/CallerId/CallerIdDTMFGenerator.h"

using namespace cidtest;
using vx9test::AdvanceTimers;  // the timer service runs on a 25 ms grid of virtual time

namespace {

class DtmfDetector : public KLineFixture {
protected:
    void Bind(const config::CallerIdDTMFDetectorProfile& settings = {}) {
        CallerIdDTMFDetector profile(settings);
        Detector().updateConfig(&profile);
    }
    static std::vector<bool> OnlyLast(size_t n) {
        std::vector<bool> answers(n, false);
        answers.back() = true;
        return answers;
    }
};

TEST_F(DtmfDetector, DefaultsTakeHeaderCategoryNumberAndTrailer) {
    Bind();
    EXPECT_EQ(Feed("A15551234C"), OnlyLast(10));
    const KHeld held = Held();
    EXPECT_EQ(held.result, ksSuccess);
    EXPECT_EQ(held.category, 1u);
    EXPECT_EQ(held.number, "5551234");
    EXPECT_EQ(held.name, "");
    char header = 0;
    EXPECT_TRUE(Detector().getCallerIdHeader(header));
    EXPECT_EQ(header, 'A');
    // Complete: further digits change nothing until a header comes.
    EXPECT_EQ(Feed("99C"), std::vector<bool>(3, false));
    EXPECT_EQ(Held().number, "5551234");
}

TEST_F(DtmfDetector, FramingRules) {
    const struct {
        const char* digits;
        const char* number;  // null: no caller ID
        unsigned category;
    } cases[] = {
        {"A155C", nullptr, 0},            // 5 digits are below 4 + 3: reset
        {"77A15551234C", "5551234", 1},   // digits before the header are ignored
        {"A1555A3444412C", "444412", 3},  // a second header restarts
        {"AA5551234C", "551234", 5},      // a header twice starts again
        {"A"
         "1"
         "1234567890123456789012345"
         "C",
         "12345678901234567890", 1},  // 20 kept
        {"A#1234C", "1234", 12},
    };
    for (const auto& c : cases) {
        Bind();
        Detector().reset();
        Feed(c.digits);
        const KHeld held = Held();
        if (!c.number) {
            EXPECT_EQ(held.result, ksFail) << c.digits;
            EXPECT_EQ(held.number, "untouched") << c.digits;
            continue;
        }
        EXPECT_EQ(held.result, ksSuccess) << c.digits;
        EXPECT_EQ(held.number, c.number) << c.digits;
        EXPECT_EQ(held.category, c.category) << c.digits;
    }
}

TEST_F(DtmfDetector, TheDigitCodeTableDiffersFromTheGeneratorsForTenAndUp) {
    const std::string digits = "1234567890*#ABCDe";
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 'e'};
    for (size_t i = 0; i < digits.size(); ++i)
        EXPECT_EQ(CallerIdDTMFDetector::aSCIIToDtmf(digits[i]), codes[i]) << digits[i];
    // A category of 10 leaves the generator as 'A' and arrives as code 13.
    EXPECT_EQ(CallerIdDTMFGenerator::dtmfToASCII(10), 'A');
}

TEST_F(DtmfDetector, NoRingInTimeForgetsTheCallerId) {
    Bind();
    Feed("A15551234C");
    AdvanceTimers(14975);
    EXPECT_EQ(Held().result, ksSuccess);
    AdvanceTimers(50);
    EXPECT_EQ(Held().result, ksFail);
    EXPECT_FALSE(Detector().isCallerIdentified());
}

TEST_F(DtmfDetector, ARingInTimeKeepsItUntilTheReset) {
    Bind();
    Feed("A15551234C");
    AdvanceTimers(1000);
    Detector().onRing(true);
    AdvanceTimers(20000);
    EXPECT_EQ(Held().number, "5551234");
    Detector().reset();
    EXPECT_EQ(Held().result, ksFail);
}

TEST_F(DtmfDetector, ARingOrTheInterDigitGapDiscardsAnIncompleteCallerId) {
    Bind();
    Feed("A1555123");
    Detector().onRing(true);
    EXPECT_EQ(Feed("4C"), std::vector<bool>(2, false));
    EXPECT_FALSE(Detector().isCallerIdentified());

    Feed("A1555123");
    AdvanceTimers(525);
    EXPECT_EQ(Feed("4C"), std::vector<bool>(2, false));
    EXPECT_FALSE(Detector().isCallerIdentified());
}

TEST_F(DtmfDetector, WithoutTrailerTheGapOrARingCompletesIt) {
    config::CallerIdDTMFDetectorProfile settings;
    settings.Trailer = 0;
    Bind(settings);
    Feed("A1555");  // below the minimum: the gap resets
    AdvanceTimers(525);
    EXPECT_FALSE(Detector().isCallerIdentified());

    Feed("A15551234");
    AdvanceTimers(525);
    EXPECT_EQ(Held().number, "5551234");
    Feed("9");  // complete: ignored
    EXPECT_EQ(Held().number, "5551234");
    // The ring wait started with the minimum goes on and forgets it.
    AdvanceTimers(15000);
    EXPECT_FALSE(Detector().isCallerIdentified());

    Feed("A15551234");
    Detector().onRing(true);
    AdvanceTimers(20000);
    EXPECT_EQ(Held().number, "5551234");
}

TEST_F(DtmfDetector, TheOtherFormsOfTheEtsiFraming) {
    // The ETSI framing without a category digit, the A...C form's profile.
    config::CallerIdDTMFDetectorProfile etsi;
    etsi.Category = false;
    config::CallerIdDTMFDetectorProfile hash = etsi;
    hash.Trailer = '#';
    const struct {
        const config::CallerIdDTMFDetectorProfile* settings;
        const char* digits;
        const char* number;  // null: no caller ID
    } cases[] = {
        {&etsi, "A5551234C", "5551234"},
        {&etsi, "A5551234D0123B10C", "5551234"},  // a diverting number, an absence code
        {&etsi, "A5551234B00C", "5551234"},
        {&etsi, "A555D0123456C", nullptr},  // the fields count not towards the minimum
        {&etsi, "B10C", "_Private_"},
        {&etsi, "B00C", "_NotAvailable_"},
        {&etsi, "D1C", "_Private_"},
        {&etsi, "D3C", "_NotAvailable_"},
        {&etsi, "D2C", "_NotAvailable_"},
        {&etsi, "BC", nullptr},  // a reason without its code
        {&etsi, "9D1C", "_Private_"},
        {&etsi, "B1A5551234C", "5551234"},  // a header restarts
        {&hash, "A5551234#", "5551234"},
        {&hash, "D1#", "_Private_"},
        {&hash, "D3#", "_NotAvailable_"},
    };
    for (const auto& c : cases) {
        Bind(*c.settings);
        Detector().reset();
        const std::vector<bool> answers = Feed(c.digits);
        const KHeld held = Held();
        if (!c.number) {
            EXPECT_EQ(held.result, ksFail) << c.digits;
            EXPECT_EQ(answers, std::vector<bool>(answers.size(), false)) << c.digits;
            continue;
        }
        EXPECT_EQ(answers, OnlyLast(answers.size())) << c.digits;
        EXPECT_EQ(held.result, ksSuccess) << c.digits;
        EXPECT_EQ(held.number, c.number) << c.digits;
        EXPECT_EQ(held.category, 1u) << c.digits;
        EXPECT_EQ(held.name, "") << c.digits;
    }
    // With the category digit of the default profile, the digit after the
    // header is the category, as before; the absence forms have none.
    const struct {
        const char* digits;
        const char* number;
        unsigned category;
    } categorised[] = {{"A35551234D0123C", "5551234", 3}, {"B10C", "_Private_", 1}};
    for (const auto& c : categorised) {
        Bind();
        Detector().reset();
        Feed(c.digits);
        EXPECT_EQ(Held().number, c.number) << c.digits;
        EXPECT_EQ(Held().category, c.category) << c.digits;
    }
    // Another framing keeps its digits as they come.
    config::CallerIdDTMFDetectorProfile other;
    other.Header = 'D';
    other.Category = false;
    Bind(other);
    Detector().reset();
    Feed("D5551234B10C");
    EXPECT_EQ(Held().number, "5551234B10");
}

class DtmfGenerator : public KLineFixture {
protected:
    void Bind(const config::CallerIdDTMFGeneratorProfile& settings = {}) {
        CallerIdDTMFGenerator profile(settings);
        Generator().updateConfig(&profile);
    }
};

TEST_F(DtmfGenerator, DefaultsDialHeaderCategoryNumberAndTrailerAsOneString) {
    Bind();
    KCallText call("orig_addr=\"5551234\" fxs_categ_a=\"3\"");
    EXPECT_EQ(Generator().setParameters(call.get()), ksSuccess);
    EXPECT_TRUE(Generator().isCallerIdentified());
    EXPECT_TRUE(Generator().isBeforeRing());
    EXPECT_EQ(Generator().getCallerIdDuration(), 1500u);
    EXPECT_EQ(Generator().getGuardTime(), 300u);
    EXPECT_EQ(Generator().sendCallerId(), ksSuccess);
    EXPECT_EQ(dsp.Calls(), std::vector<std::string>{"dial A35551234C 75/75"});
}

TEST_F(DtmfGenerator, CategoryCharacterOfTheMakeCall) {
    const struct {
        const char* value;  // null: key absent
        char expected;
        bool defaulted;
    } cases[] = {{nullptr, '1', true}, {"", '1', true},
                 {"16", '1', true},    {"3x", '1', true},
                 {"0", '0', false},    {"10", 'A', false},
                 {"15", '#', false},   {"99999999999999999999", '1', true}};
    CallerIdDTMFGenerator generator;
    for (const auto& c : cases) {
        bool defaulted = !c.defaulted;
        EXPECT_EQ(generator.getCallerIdCategory(c.value, defaulted), c.expected)
            << (c.value ? c.value : "absent");
        EXPECT_EQ(defaulted, c.defaulted) << (c.value ? c.value : "absent");
    }
    Bind();
    KCallText call("orig_addr=\"12\"");
    Generator().setParameters(call.get());
    Generator().sendCallerId();
    EXPECT_EQ(dsp.Calls(), std::vector<std::string>{"dial A112C 75/75"});
}

TEST_F(DtmfGenerator, ANumberWithOtherCharactersIsNotSent) {
    Bind();
    KCallText call("orig_addr=\"555-1234\"");
    EXPECT_EQ(Generator().setParameters(call.get()), ksSuccess);
    EXPECT_FALSE(Generator().isCallerIdentified());
    EXPECT_EQ(Generator().getCallerIdDuration(), 0u);
    EXPECT_EQ(Generator().sendCallerId(), ksFail);
    EXPECT_TRUE(dsp.Calls().empty());
}

TEST_F(DtmfGenerator, UnsetFramingAndAfterRingTimes) {
    config::CallerIdDTMFGeneratorProfile settings;
    settings.Header = 0;
    settings.Trailer = 0;
    settings.Category = false;
    settings.BeforeRing = false;
    settings.NumOfSkippedRings = 2;
    settings.DTMFDuration = 100;
    settings.DTMFPause = 50;
    Bind(settings);
    KCallText call("orig_addr=\"12ab\"");
    Generator().setParameters(call.get());
    EXPECT_EQ(Generator().getCallerIdDuration(), 4u * 150u);
    EXPECT_EQ(Generator().getGuardTime(), 200u);
    EXPECT_EQ(Generator().getNumOfSkippedRings(), 2);
    Generator().sendCallerId();
    EXPECT_EQ(dsp.Calls(), std::vector<std::string>{"dial 12ab 100/50"});
}

}  // namespace
