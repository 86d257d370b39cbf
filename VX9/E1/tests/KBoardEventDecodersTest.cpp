// The analog-line and GSM decoders of the board events, per board type: each
// board class binds the decoders of its own lines in its event rows, with a
// row the event walk can step over, and no board binds the decoders of lines
// it does not have (their channel cast would fail every event).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "VX9/Conference/KConfDevice.h"
#include "VX9/E1/KE1FXSSpxDevice.h"
#include "VX9/E1/KE1PRDevice.h"
#include "VX9/E1/KE1SpxDevice.h"
#include "VX9/E1/KnE1Device.h"
#include "VX9/E1/tests/KE1TestSupport.h"
#include "VX9/FXO/KFXODevice.h"
#include "VX9/FXO/KFXOVoIPDevice.h"
#include "VX9/FXS/KFXSDevice.h"
#include "VX9/Gateway/KE1GWDevice.h"
#include "VX9/Gateway/KE1IPDevice.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/GSM/KGsmDevice.h"
#include "VX9/GSM/KGsmUSBDevice.h"

namespace {

using rowhandlers::Row;
using H = KMixerMessageHandler;

struct KBoardKind {
    uint32_t type;
    std::function<std::unique_ptr<KMixerDevice>()> make;
};

template <typename Board>
KBoardKind Kind(uint32_t type) {
    return {type, [] { return std::make_unique<Board>(); }};
}

// Every board type the device creator makes without identification data.
const std::vector<KBoardKind>& Boards() {
    static const std::vector<KBoardKind> boards = {
        Kind<KnE1Device>(0),     Kind<KFXODevice>(1),        Kind<KConfDevice>(2),
        Kind<KE1PRDevice>(3),    Kind<KE1GWDevice>(4),       Kind<KFXOVoIPDevice>(5),
        Kind<KE1IPDevice>(6),    Kind<KE1SpxDevice>(7),      Kind<KFXSDevice>(9),
        Kind<KFXSSpxDevice>(10), Kind<KGsmDevice>(11),       Kind<KGsmSpxDevice>(12),
        Kind<KGsmUSBDevice>(14), Kind<KGsmUSBSpxDevice>(15), Kind<KE1FXSSpxDevice>(16),
    };
    return boards;
}

struct KDecoderRow {
    int code;
    KDefHandler decoder;
    // The event's bytes the walk steps over; 0 for the modem block, whose
    // length its own count gives.
    uint32_t length;
    std::set<uint32_t> types;
};

class KBoardEventDecoders : public e1test::KE1Fixture {};

TEST_F(KBoardEventDecoders, EachBoardTypeBindsTheDecodersOfItsLinesOnly) {
    const std::set<uint32_t> fxo = {1, 5}, pciGsm = {11, 12}, usbGsm = {14, 15};
    const KDecoderRow rows[] = {
        {129, Row(&H::OnCLH_OCUPACAO), 2, fxo},
        {202, Row(&H::OnCLH_RING), 3, fxo},
        {205, Row(&H::OnCLH_INVERSAO_POLARIDADE), 2, fxo},
        {217, Row(&H::OnCLH_ESTADO_DA_LINHA), 3, fxo},
        {187, Row(&H::OnCLH_RECV_FROM_MODEM), 3, pciGsm},
        {189, Row(&H::OnCLH_RECV_BLK_FROM_MODEM), 0, usbGsm},
    };
    std::vector<std::unique_ptr<KMixerDevice>> made;
    for (const KBoardKind& board : Boards()) {
        made.push_back(board.make());
        KMixerDevice& device = *made.back();
        device.SetBoardIdentity(nullptr, KVPD_PCI9030, {}, board.type, 0, 4711);
        ASSERT_NO_THROW(device.InitializeCallbacks()) << board.type;
    }
    for (const KDecoderRow& row : rows) {
        for (const KBoardKind& board : Boards()) {
            SCOPED_TRACE(testing::Message() << "type " << board.type << " event " << row.code);
            const VX9_CMD_DEF* def =
                ProtocolDefsManager->GetDef(static_cast<int>(board.type), kctEvent, row.code);
            ASSERT_NE(def, nullptr);
            if (!row.types.count(board.type)) {
                EXPECT_NE(def->Handler, row.decoder);
                continue;
            }
            EXPECT_EQ(def->Handler, row.decoder);
            EXPECT_EQ(def->ObjectKind, static_cast<uint32_t>(kokChannel));
            EXPECT_EQ(def->MessageLength, row.length);
        }
        // No board binds the decoder under another code.
        for (const KBoardKind& board : Boards())
            for (int code = 0; code < KDefRowCount; ++code) {
                if (code == row.code)
                    continue;
                const VX9_CMD_DEF* def =
                    ProtocolDefsManager->GetDef(static_cast<int>(board.type), kctEvent, code);
                EXPECT_NE(def->Handler, row.decoder) << "type " << board.type << " event " << code;
            }
    }
}

}  // namespace
