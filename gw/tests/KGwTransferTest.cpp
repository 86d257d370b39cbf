// The far end's REFER on a call: refused during a transfer (491) and
// without Refer-To (484), else accepted (202), reported with its target and
// followed by NOTIFY 100; the Refer-To is never dialled without consent
// unless the ReferWithoutConsent key says so. Then the consent's time-out
// (NOTIFY 504), the closing 1500 ms later and the flush.

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "VX9/Config/VoIPConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/VoIP/Records/KVoIPEventRecords.h"
#include "gw/KGwTransfer.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"

namespace gwtest {
namespace {

using voip::KGwEvtId;
using Ops = std::vector<std::string>;

constexpr uint8_t kReferIn = sipkit::kRefer + sipkit::kIn;

class KGwTransferTest : public KGwOneCallTest {
protected:
    void SetUp() override {
        KGwOneCallTest::SetUp();
        LoadVoIP("{}");
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        call->Transport = voip::kTransportUdp;
        manager.GetChannel(0)->SetCall(call);
        GlobalParameters[3] = 0;
    }
    void TearDown() override {
        GlobalParameters[3] = 0;
        LoadVoIP("{}");
        KGwOneCallTest::TearDown();
    }
    static void LoadVoIP(const char* yaml) {
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
    }
    // The kit's SSC_REFER_IN, with a Refer-To of that URI unless empty.
    void Refer(const std::string& user, const std::string& host, uint16_t port, const std::string& headers,
               bool withReferTo = true) {
        std::deque<ssc_header> list;
        ssc_header& cseq = list.emplace_back();
        cseq.id = sipkit::SSC_H_CSEQ;
        cseq.number = 20;
        cseq.method = sipkit::kRefer;
        if (withReferTo) {
            ssc_header& to = list.emplace_back();
            to.id = sipkit::SSC_H_REFER_TO;
            to.display = "Bob";
            to.uri.user = user;
            to.uri.host = host;
            to.uri.port = port;
            to.uri.headers = headers;
        }
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, kReferIn, 0, 3);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders(list));
        stack.entries.clear();
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
    }
    int Step(uint8_t event) {
        stack.entries.clear();
        int result = -1;
        EXPECT_TRUE(voip::TransfereeStep(stack, *call, event, result)) << int(event);
        return result;
    }
    bool Running(voip::KCallTimer kind) const { return call->Timers[kind] != 0; }
};

TEST_F(KGwTransferTest, AcceptedReferIsReportedAndWaitsForConsentThenTimesOutAndCloses) {
    const struct {
        const char* name;
        const char* yaml;
        int parameter3;
    } consent[] = {
        {"default", "{}", 0},
        {"key set, parameter 3 set", "{ReferWithoutConsent: true}", 1},
    };
    for (const auto& c : consent) {
        SCOPED_TRACE(c.name);
        LoadVoIP(c.yaml);
        GlobalParameters[3] = c.parameter3;
        call->TransferState = 0;
        KGwEventScript events;
        KLogMark mark;
        Refer("2000", "127.0.0.2", 5070, "");
        EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 202", "SendNotifyRequest a 100"}));
        const voip::KVoIPTransferEventMsg received =
            events.Next<voip::KVoIPTransferEventMsg>(KGwEvtId::TRANSFER_RECEIVED);
        EXPECT_EQ(received.dest_display, "Bob");
        EXPECT_EQ(received.dest_addr, "2000");
        EXPECT_EQ(received.network_dest_addr, "127.0.0.2");
        EXPECT_EQ(received.dest_port, 5070);
        EXPECT_FALSE(received.attended);
        EXPECT_EQ(call->TransferState, 3u);
        EXPECT_TRUE(Running(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT));
        EXPECT_EQ(call->ReferToAddress.User, "2000");
        EXPECT_TRUE(call->ReferToAddress.DisplayName.empty());
        EXPECT_EQ(mark.Count("SSC_REFER_IN (TRANSFER) - Waiting for confirmation to transfer (callid=" +
                             std::to_string(call->UniqueCallId) + ")"),
                  1u);

        // No consent within the wait: NOTIFY 504, then the call closes and is flushed.
        EXPECT_EQ(Step(1), 0);
        EXPECT_EQ(stack.Operations(), (Ops{"SendNotifyRequest a 504"}));
        EXPECT_EQ(call->TransferState, 0u);
        EXPECT_TRUE(Running(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER));
        EXPECT_EQ(Step(0), 0);
        EXPECT_EQ(stack.Operations(), (Ops{"SendCloseSessionRequest"}));
        EXPECT_EQ(call->State, voip::CALL_STATE_CLOSING);
        EXPECT_TRUE(Running(voip::CALL_TIMER_RESET_CHANNEL));
        EXPECT_EQ(Step(3), 0);
        EXPECT_EQ(stack.Operations(), (Ops{"SendCallFlushRequest"}));
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        call->StopTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
        call->StopTimer(voip::CALL_TIMER_RESET_CHANNEL);
    }
}

TEST_F(KGwTransferTest, ReferDuringATransferOrWithoutReferToIsRefusedAndChangesNothing) {
    KGwEventScript events;
    Refer("2000", "127.0.0.2", 0, "Replaces=k9%3Bfrom-tag%3D1%3Bto-tag%3D2");
    EXPECT_TRUE(events.Next<voip::KVoIPTransferEventMsg>(KGwEvtId::TRANSFER_RECEIVED).attended);
    EXPECT_EQ(call->ReferToAddress.Port, 5060) << "the transport's default port";
    EXPECT_EQ(call->ReferToHeaders, "Replaces=k9%3Bfrom-tag%3D1%3Bto-tag%3D2");
    Refer("3000", "127.0.0.3", 5080, "");
    EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 491"}));
    EXPECT_EQ(call->ReferToAddress.User, "2000") << "the first transfer's target kept";
    EXPECT_EQ(call->TransferState, 3u);

    call->TransferState = 0;
    Refer("", "", 0, "", false);
    EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 484"}));
    EXPECT_EQ(call->TransferState, 0u);
    EXPECT_EQ(events.Codes().size(), 1u) << "only the first REFER was reported";
}

TEST_F(KGwTransferTest, ReferWithoutConsentDialsOnlyWhenTheKeyIsSetAndParameter3Clear) {
    LoadVoIP("{ReferWithoutConsent: true}");
    KLogMark mark;
    Refer("2000", "127.0.0.2", 5070, "");
    EXPECT_EQ(call->TransferState, 2u);
    EXPECT_FALSE(Running(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT));
    // The call towards the target cannot be made yet: no NOTIFY follows the 202.
    EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 202"}));
    EXPECT_EQ(mark.Count("SSC_REFER_IN (TRANSFER) - Failed to create transfer call (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
}

TEST_F(KGwTransferTest, DisconnectAndCloseDuringATransferTellTheTransferor) {
    const struct {
        uint32_t state;
        uint8_t event;
        Ops ops;
    } cases[] = {
        {3, 4, {"SendNotifyRequest a 200"}},
        {2, 4, {"SendNotifyRequest a 487"}},
        {2, sipkit::SSC_CALL_CLOSED_IN, {"SendNotifyRequest t 0"}},
        {3, sipkit::SSC_CALL_CLOSED_IN, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.event));
        call->TransferState = c.state;
        if (c.state == 3)
            call->StartTimer(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT);  // runs only while consent is awaited
        EXPECT_EQ(Step(c.event), 0);
        EXPECT_EQ(stack.Operations(), c.ops);
        EXPECT_EQ(call->TransferState, 0u);
        EXPECT_FALSE(Running(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT));
        EXPECT_EQ(Running(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER), c.event == 4);
        call->StopTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
    }
    // Without a transfer, DISCONNECT is not the transfer's.
    int result = 0;
    EXPECT_FALSE(voip::TransfereeStep(stack, *call, 4, result));
    // Consent outside the wait: invalid state.
    EXPECT_EQ(Step(13), 7);
}

}  // namespace
}  // namespace gwtest
