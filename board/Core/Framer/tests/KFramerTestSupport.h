#pragma once
// A board with four E1 links on two trunk modules of the second generation,
// on the trunk modules' stand-in: the start of every framer manager test.

#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/CommandHandlers.h"

namespace board::test {

// The board description of that board, its layout installed; the layout
// it replaced.
inline HardwareSet* DescribeFourLinkBoard(KTestLayout& layout) {
    HardwareSet* saved = KEmbeddedBoard::Hardware;
    KEmbeddedBoard::Hardware = &layout;
    KEmbeddedBoard::TType = 1;
    SystemInfo& info = SystemInfo::Ref();
    info.TrunkVersion = 2;
    info.LinkCount = 4;
    // One RJ45 trunk module (120 ohms) with links 0 and 1, one BNC module
    // with links 2 and 3.
    info.Slots = {SlotInfo{4, 2, 0, 2, 0}, SlotInfo{4, 2, 0, 1, 0}};
    LinkHandler::LinkCount = 4;
    return saved;
}

class KFourLinkBoardTest : public KFpgaTest {
protected:
    KFourLinkBoardTest() { saved = DescribeFourLinkBoard(layout); }
    ~KFourLinkBoardTest() override {
        LinkHandler::LinkCount = 0;
        KEmbeddedBoard::Hardware = saved;
    }

    KTestLayout layout;
    HardwareSet* saved = nullptr;
};

}  // namespace board::test
