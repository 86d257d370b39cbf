#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/Core/CommandHandlers.h"
#include "board/Core/Peripherals.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;

class PeripheralsTest : public KBoardTest {
protected:
    void Counts(uint32_t links, uint32_t fxs, uint32_t fxo, uint32_t fxoHi, uint32_t modems) {
        SystemInfo& info = SystemInfo::Ref();
        info.LinkCount = links;
        info.FxsCount = fxs;
        info.FxoCount = fxo;
        info.FxoHiCount = fxoHi;
        info.ModemCount = modems;
    }
};

TEST_F(PeripheralsTest, ShutdownStopsTheByPassOfEachPairThenItsLinks) {
    Counts(4, 2, 0, 0, 1);
    ShutdownPeripherals();
    EXPECT_EQ(components.Journal(),
              (Lines{"ByPassStop 0", "StopLink 0", "StopLink 1", "ByPassStop 2", "StopLink 2",
                     "StopLink 3", "ModemsPowerOff", "VoicePathSuspend"}));
}

TEST_F(PeripheralsTest, EachEngineIsDrivenOnlyWhenTheBoardHasItsLines) {
    struct Case {
        uint32_t links, fxs, fxo, fxoHi, modems;
        Lines resume, shutdown;
    } cases[] = {
        {0, 0, 0, 0, 0, {}, {}},
        {1, 0, 0, 0, 0, {"ReportSyncReference"}, {"ByPassStop 0", "StopLink 0"}},
        {0, 0, 0, 3, 0, {"VoicePathResume"}, {"VoicePathSuspend"}},
        {0, 0, 2, 0, 0, {"VoicePathResume"}, {"VoicePathSuspend"}},
        {0, 0, 0, 0, 4, {"ModemsPowerOn"}, {"ModemsPowerOff"}},
        {2,
         4,
         0,
         0,
         2,
         {"ModemsPowerOn", "VoicePathResume", "ReportSyncReference"},
         {"ByPassStop 0", "StopLink 0", "StopLink 1", "ModemsPowerOff", "VoicePathSuspend"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.links << c.fxs << c.fxo << c.fxoHi << c.modems);
        Counts(c.links, c.fxs, c.fxo, c.fxoHi, c.modems);
        components.ClearJournal();
        ResumePeripherals();
        EXPECT_EQ(components.Journal(), c.resume);
        components.ClearJournal();
        ShutdownPeripherals();
        EXPECT_EQ(components.Journal(), c.shutdown);
    }
}

TEST_F(PeripheralsTest, StartFillsTheHandlerTablesFromTheBoardDescription) {
    Counts(4, 8, 2, 3, 1);
    DspHandler::PlayingCadence[119] = 7;
    DspHandler::CadenceTimerId[0] = 7;
    DspHandler::ResourceBusy[60] = 1;
    StartPeripherals();
    EXPECT_EQ(components.Journal(), (Lines{"FramerInit 4", "VoicePathStart 8 2 3", "ModemStart 1",
                                           "CreateR2Engine 120"}));
    EXPECT_EQ(LinkHandler::LinkCount, 4u);
    EXPECT_EQ(CASHandler::LinkCount, 4u);
    EXPECT_EQ(HdlcHandler::HdlcCount, 4u);
    EXPECT_EQ(FxsHandler::FxsCount, 8u);
    EXPECT_EQ(FxoHandler::FxoCount, 5u);
    EXPECT_EQ(GsmHandler::ModemCount, 1u);
    ASSERT_NE(CASHandler::TimeSlotsPerLinkList, nullptr);
    EXPECT_EQ(*CASHandler::TimeSlotsPerLinkList, (std::vector<uint32_t>(4, 30)));
    ASSERT_NE(CASHandler::TriggerVector, nullptr);
    ASSERT_EQ(CASHandler::TriggerVector->size(), 4u);
    for (const auto& triggers : *CASHandler::TriggerVector)
        EXPECT_EQ(triggers, (std::array<uint8_t, 30>{}));
    EXPECT_EQ(DspHandler::PlayingCadence[119], 0u);
    EXPECT_EQ(DspHandler::CadenceTimerId[0], 0u);
    EXPECT_EQ(DspHandler::ResourceBusy[60], 0u);
}

TEST_F(PeripheralsTest, ABoardWithoutLinksHasNoR2Engine) {
    // High-impedance FXO lines count as FXO lines for the handlers.
    Counts(0, 0, 0, 2, 0);
    StartPeripherals();
    EXPECT_EQ(components.Journal(),
              (Lines{"FramerInit 0", "VoicePathStart 0 0 2", "ModemStart 0"}));
    EXPECT_EQ(FxoHandler::FxoCount, 2u);
    EXPECT_EQ(LinkHandler::LinkCount, 0u);
    EXPECT_TRUE(CASHandler::TimeSlotsPerLinkList->empty());
}

TEST_F(PeripheralsTest, StopTerminatesTheEnginesInOrder) {
    Counts(2, 1, 1, 0, 1);
    StopPeripherals();
    EXPECT_EQ(components.Journal(), (Lines{"FramerTerminate", "VoicePathRelease", "ModemStop"}));
}

}  // namespace
}  // namespace board::test
