// The QSIG supplementary services over two calls to a scripted peer:
// explicit call transfer with its refusals, the local join as fallback and
// the transit it leaves, path-replacement relaying, single step transfer on
// both sides and the decoding of received facility contents.
#include <gtest/gtest.h>

#include <string>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Qsig/CTOperation.h"
#include "KMailbox.h"
#include "KQ931Calls.h"
#include "KTshark.h"

using namespace isdntest;

namespace {
constexpr uint16_t kSecondRef = 0x0021;
constexpr uint16_t kSecondRefAnswered = 0x8021;
const Bytes kExtension = {0xAA, 0x06, 0x80, 0x01, 0x00, 0x82, 0x01, 0x00};

struct TransferResult {
    int callId;
    uint8_t result;
    int32_t otherCallId;
    int32_t failure;
    std::string number;
};

// A calling party number element: unknown type and plan.
Bytes Calling(const std::string& digits) {
    Bytes element = {0x6C, static_cast<uint8_t>(digits.size() + 1), 0x80};
    element.insert(element.end(), digits.begin(), digits.end());
    return element;
}

// The facility element of a message as the peer sends it: profile 17, the
// extension, then the component.
Bytes Facility(const Bytes& component) {
    Bytes contents = {0x91};
    contents.insert(contents.end(), kExtension.begin(), kExtension.end());
    contents.insert(contents.end(), component.begin(), component.end());
    Bytes element = {0x1C, static_cast<uint8_t>(contents.size())};
    element.insert(element.end(), contents.begin(), contents.end());
    return element;
}

template <typename Op>
Bytes Component(const Op& op) {
    uint8_t buffer[256];
    const int n = op.encode(buffer);
    return Bytes(buffer, buffer + n);
}

// What a FACILITY the stack sent carries: its call reference, profile and
// the component after the extension.
struct SentFacility {
    uint16_t callRef = 0;
    uint8_t profile = 0;
    Bytes component;
};
std::optional<SentFacility> AsFacility(const Bytes& message) {
    if (message.size() < 7 || message[4] != Q931Code(Q931MsgType::Facility) || message[5] != 0x1C)
        return std::nullopt;
    SentFacility sent;
    sent.callRef = static_cast<uint16_t>(message[2] << 8 | message[3]);
    sent.profile = message[7];
    const size_t at = 8;
    if (message.size() < at + kExtension.size() || !std::equal(kExtension.begin(), kExtension.end(), message.begin() + at))
        return std::nullopt;
    sent.component.assign(message.begin() + at + kExtension.size(), message.end());
    return sent;
}

// A Q.931 message in an I frame (SAPI 0, TEI 0), as a capture holds it.
Bytes InFrame(const Bytes& message) {
    Bytes frame = {0x00, 0x01, 0x00, 0x00};
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

class QsigServices : public Q931Calls {
protected:
    void SetUp() override {
        Q931Calls::SetUp();
        isdn.onIndication = [this](Q931ClientMsg* m) {
            if (m->msgType == Q931_CALL_TRANSFER_RES) {
                auto* r = static_cast<CallTransferRes*>(m);
                transferResults.Push({m->callId, r->result, r->otherCallId, r->failure,
                                      r->redirectionNumber.c_str()});
            } else if (m->msgType == Q931_SSCT_RES) {
                ssctResults.Push(static_cast<SingleStepTransferRes*>(m)->result);
            }
        };
        Up(ivUser);
        primary = Answer(kPeerRef, 4, "1001");
    }
    // An incoming call from the number, answered and connected.
    int Answer(uint16_t ref, uint8_t channel, const std::string& from) {
        PeerSends(With(Header(ref, Q931MsgType::Setup),
                       With(kSpeech, With(ChannelId(channel), With(Calling(from), {0xA1})))));
        EXPECT_FALSE(NextMessage().empty());
        auto setup = Next(Q931_SETUP_IND);
        EXPECT_TRUE(setup.has_value());
        const int id = setup ? setup->callId : -1;
        Request<Q931SetupResp>(id);
        EXPECT_FALSE(NextMessage().empty());
        PeerSends(Header(ref, Q931MsgType::ConnectAck));
        EXPECT_TRUE(Next(Q931_CONNECTED_IND).has_value());
        return id;
    }
    // An incoming call the user is alerting (U7).
    int Alert(uint16_t ref, uint8_t channel) {
        PeerSends(
            With(Header(ref, Q931MsgType::Setup), With(kSpeech, With(ChannelId(channel), {0xA1}))));
        EXPECT_FALSE(NextMessage().empty());
        auto setup = Next(Q931_SETUP_IND);
        const int id = setup ? setup->callId : -1;
        isdn.Request(new Q931AlertingReq, id, kNai);
        EXPECT_FALSE(NextMessage().empty());
        return id;
    }
    void Transfer(int secondary, uint8_t rerouteing, uint8_t join, uint8_t pathReplacement) {
        auto* request = new CallTransferReq;
        request->primaryCallId = static_cast<uint32_t>(primary);
        request->secondaryCallId = static_cast<uint32_t>(secondary);
        request->rerouteing = rerouteing;
        request->join = join;
        request->pathReplacement = pathReplacement;
        isdn.Request(request, primary, kNai);
    }
    SentFacility NextFacility() {
        auto sent = AsFacility(NextMessage());
        EXPECT_TRUE(sent.has_value());
        return sent.value_or(SentFacility{});
    }
    std::optional<TransferResult> NextTransferResult() { return transferResults.Wait(kPatienceMs); }

    int primary = -1;
    KMailbox<TransferResult> transferResults;
    KMailbox<int32_t> ssctResults;
};

// The invoke id and opcode of an invoke component.
std::pair<int32_t, int32_t> InvokeOf(const Bytes& component) {
    CTOperation op(0, 0);
    EXPECT_GT(op.decode(component.data(), static_cast<int>(component.size())), 0);
    return {op.invokeId.value, op.opcode.value};
}
}  // namespace

TEST_F(QsigServices, TransferToACallStillRingingHereIsRefused) {
    const int secondary = Alert(kSecondRef, 6);
    Transfer(secondary, 1, 1, 1);
    auto result = NextTransferResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->callId, primary);
    EXPECT_EQ(result->result, CallTransferRes::Failed);
    EXPECT_EQ(result->failure, 1);
    EXPECT_TRUE(Next(Q931_CALL_TRANSFER_RES).has_value());
    EXPECT_TRUE(NothingMore());
    EXPECT_EQ(Q931Mgr_lookupCall(primary)->transfer, nullptr);
    EXPECT_EQ(Q931Mgr_lookupCall(secondary)->transfer, nullptr);
}

TEST_F(QsigServices, RejectedIdentifyFallsBackToTheJoinAndTheTransitClearsBothLegs) {
    const int secondary = Answer(kSecondRef, 6, "2002");
    Transfer(secondary, 1, 1, 1);
    const SentFacility identify = NextFacility();
    EXPECT_EQ(identify.callRef, kSecondRefAnswered);
    EXPECT_EQ(identify.profile, 0x91);
    const auto [invokeId, opcode] = InvokeOf(identify.component);
    EXPECT_EQ(opcode, opCallTransferIdentify);
    // The peer rejects it (X.880: general problem, unrecognised component).
    PeerSends(
        With(Header(kSecondRef, Q931MsgType::Facility),
             Facility({0xA4, 0x06, 0x02, 0x01, static_cast<uint8_t>(invokeId), 0x80, 0x01, 0x00})));
    // Joined here: each leg learns of the other's number.
    for (auto [ref, end, number] : {std::tuple{kPeerRefAnswered, 0u, "2002"},
                                    std::tuple{kSecondRefAnswered, 1u, "1001"}}) {
        const SentFacility complete = NextFacility();
        EXPECT_EQ(complete.callRef, ref);
        EXPECT_EQ(complete.profile, 0x91);
        CTCompleteOperation op;
        ASSERT_GT(op.decode(complete.component.data(), static_cast<int>(complete.component.size())), 0);
        EXPECT_EQ(op.argument.endDesignation.value, end);
        EXPECT_STREQ(op.argument.redirectionNumber.numberScreened.partyNumber.number.value, number);
        EXPECT_EQ(op.argument.callStatus.value, 0u);
    }
    auto result = NextTransferResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->result, CallTransferRes::Joined);
    EXPECT_EQ(result->otherCallId, secondary);
    // A leg cleared by its peer drops the other with cause 16.
    PeerSends(With(Header(kPeerRef, Q931MsgType::Disconnect), Cause(16)));
    EXPECT_EQ(NextMessage(), With(Header(kSecondRefAnswered, Q931MsgType::Disconnect), Cause(16)));
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->callId, secondary);
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{16}));
}

TEST_F(QsigServices, IdentifiedTransferIsInitiatedAndItsResultReleasesTheSecondaryCall) {
    const int secondary = Answer(kSecondRef, 6, "2002");
    Transfer(secondary, 1, 0, 1);
    const auto [identifyId, identifyCode] = InvokeOf(NextFacility().component);
    ASSERT_EQ(identifyCode, opCallTransferIdentify);
    CTIdentifyResult identified(identifyId);
    identified.result.callIdentity.Set("77");
    identified.result.reroutingNumber.number.Set("3003");
    PeerSends(With(Header(kSecondRef, Q931MsgType::Facility), Facility(Component(identified))));
    const SentFacility initiate = NextFacility();
    EXPECT_EQ(initiate.callRef, kPeerRefAnswered);
    CTInitiateOperation op;
    ASSERT_GT(op.decode(initiate.component.data(), static_cast<int>(initiate.component.size())), 0);
    EXPECT_STREQ(op.argument.callIdentity.value, "77");
    EXPECT_STREQ(op.argument.reroutingNumber.number.value, "3003");
    // The initiate's result: the transfer is the network's now.
    const uint8_t id = static_cast<uint8_t>(op.invokeId.value);
    PeerSends(
        With(Header(kPeerRef, Q931MsgType::Facility),
             Facility({0xA2, 0x0A, 0x02, 0x01, id, 0x30, 0x05, 0x02, 0x01, 0x09, 0x05, 0x00})));
    auto result = NextTransferResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->result, CallTransferRes::Accepted);
    EXPECT_EQ(NextMessage(), With(Header(kSecondRefAnswered, Q931MsgType::Disconnect), Cause(16)));
}

TEST_F(QsigServices, UnansweredIdentifyAbandonsAfterItsTimerAndFailsWithoutJoin) {
    const int secondary = Answer(kSecondRef, 6, "2002");
    Transfer(secondary, 1, 0, 1);
    ASSERT_EQ(InvokeOf(NextFacility().component).second, opCallTransferIdentify);
    Advance(10000);
    const SentFacility abandon = NextFacility();
    EXPECT_EQ(abandon.callRef, kSecondRefAnswered);
    EXPECT_EQ(InvokeOf(abandon.component).second, opCallTransferAbandon);
    auto result = NextTransferResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->result, CallTransferRes::Failed);
    EXPECT_EQ(result->failure, 7);
}

TEST_F(QsigServices, PathReplacementRelaysTheProposeToTheOtherLeg) {
    const int secondary = Answer(kSecondRef, 6, "2002");
    Transfer(secondary, 0, 0, 1);
    for (uint16_t ref : {kPeerRefAnswered, kSecondRefAnswered}) {
        const SentFacility complete = NextFacility();
        EXPECT_EQ(complete.callRef, ref);
        EXPECT_EQ(complete.profile, 0x9F);
        EXPECT_EQ(InvokeOf(complete.component).second, opCallTransferComplete);
    }
    const Bytes propose = {0xA1, 0x08, 0x02, 0x01, 0x11, 0x02, 0x01, 0x04, 0x30, 0x00};
    PeerSends(With(Header(kSecondRef, Q931MsgType::Facility), Facility(propose)));
    const SentFacility relayed = NextFacility();
    EXPECT_EQ(relayed.callRef, kPeerRefAnswered);
    EXPECT_EQ(relayed.component, propose);
    // Cleared while components are relayed.
    PeerSends(With(Header(kSecondRef, Q931MsgType::Disconnect), Cause(16)));
    auto result = NextTransferResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->result, CallTransferRes::ClearedDuringPathReplacement);
}

// A callTransferComplete reaches the user with its redirection number in
// every form of ECMA-165's PartyNumber, allowed or restricted, and without
// a number in the two forms that have none.
TEST_F(QsigServices, CompleteInvokeIsReportedWithItsRedirectionNumber) {
    auto wrap = [](uint8_t tag, Bytes contents) {
        contents.insert(contents.begin(), {tag, static_cast<uint8_t>(contents.size())});
        return contents;
    };
    const std::pair<Bytes, std::string> numbers[] = {
        {wrap(0x80, {'5', '5'}), "55"},                                        // unknown
        {wrap(0xA1, {0x0A, 0x01, 0x01, 0x12, 0x03, '4', '9', '1'}), "491"},  // public
        {wrap(0x83, {'3', '1'}), "31"},                                        // data
        {wrap(0x84, {'7', '7', '2'}), "772"},                                  // telex
        {wrap(0xA5, {0x0A, 0x01, 0x04, 0x12, 0x02, '2', '4'}), "24"},        // private
        {wrap(0x88, {'8', '0', '8'}), "808"},                                  // national
    };
    std::vector<std::pair<Bytes, std::string>> redirections;
    for (uint8_t presented : {0xA0, 0xA3})  // allowed, restricted number
        for (const auto& [number, digits] : numbers) {
            Bytes screened = number;
            screened.insert(screened.end(), {0x0A, 0x01, 0x00});
            redirections.emplace_back(wrap(presented, screened), digits);
        }
    redirections.emplace_back(Bytes{0x81, 0x00}, "");  // presentationRestricted
    redirections.emplace_back(Bytes{0x82, 0x00}, "");  // numberNotAvailableDueToInterworking
    for (const auto& [redirection, digits] : redirections) {
        Bytes arg = {0x0A, 0x01, 0x00};
        arg.insert(arg.end(), redirection.begin(), redirection.end());
        arg.insert(arg.end(), {0x40, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x01});
        Bytes invoke = {0x02, 0x01, 0x01, 0x02, 0x01, 0x0C};
        const Bytes sequence = wrap(0x30, arg);
        invoke.insert(invoke.end(), sequence.begin(), sequence.end());
        PeerSends(With(Header(kPeerRef, Q931MsgType::Facility), Facility(wrap(0xA1, invoke))));
        auto result = NextTransferResult();
        ASSERT_TRUE(result.has_value()) << digits;
        EXPECT_EQ(result->callId, primary);
        EXPECT_EQ(result->result, CallTransferRes::Completed);
        EXPECT_EQ(result->number, digits);
    }
    EXPECT_TRUE(isdn.LogHas(
        "Received: ctComplete.inv(endDesignation[0],redirectionNumber[55],callStatus[1])"));
    EXPECT_FALSE(isdn.LogHas("Can't decode callTransferComplete"));
}

// Wireshark's QSIG dissector, another reading of ECMA-178, takes the
// callTransferComplete the stack sends on each leg of a join, and one with
// the redirection number restricted, without a fault.
TEST_F(QsigServices, OurCompleteInvokesDissectInTshark) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    const int secondary = Answer(kSecondRef, 6, "2002");
    Transfer(secondary, 0, 1, 0);
    std::vector<Bytes> frames;
    for (int leg = 0; leg < 2; ++leg) {
        const Bytes message = NextMessage();
        ASSERT_TRUE(AsFacility(message).has_value());
        frames.push_back(InFrame(message));
    }
    CTCompleteOperation restricted(9);
    restricted.argument.redirectionNumber.kind = PresentedNumberScreened::presentationRestricted;
    restricted.argument.callStatus.value = CTCompleteArg::alerting;
    frames.push_back(
        InFrame(With(Header(kPeerRef, Q931MsgType::Facility), Facility(Component(restricted)))));

    KTempDir dir;
    const std::string capture = WriteCapture(dir, frames);
    ASSERT_FALSE(capture.empty());
    const std::string full = FullDissection(capture);
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(DissectionFaults(full), std::vector<std::string>{}) << full;
    size_t completes = 0;
    for (const std::string& line : Lines(full))
        completes += line.find("QSIG: callTransferComplete") != std::string::npos;
    EXPECT_EQ(completes, 3u) << full;
    for (const char* field :
         {"unknownPartyNumber: 1001", "unknownPartyNumber: 2002",
          "redirectionNumber: presentationRestricted (1)", "callStatus: alerting (1)"})
        EXPECT_NE(full.find(field), std::string::npos) << field << "\n" << full;
}

TEST_F(QsigServices, SingleStepTransferAsksThePeerAndReportsItsError) {
    auto* request = new SingleStepTransferReq;
    request->destination = new Q931CalledPartyNumber;
    strcpy(request->destination->digits, "4004");
    request->awaitConnect = 1;
    isdn.Request(request, primary, kNai);
    const SentFacility initiate = NextFacility();
    EXPECT_EQ(initiate.profile, 0x9F);
    SsctInitiateOperationApdu op;
    ASSERT_GT(op.decode(initiate.component.data(), static_cast<int>(initiate.component.size())), 0);
    EXPECT_EQ(op.invokeId.value, primary & 0x7F);
    EXPECT_STREQ(op.argument.reroutingNumber.number.value, "4004");
    EXPECT_STREQ(op.argument.transferredAddress.addressScreened.partyNumber.number.value, "1001");
    EXPECT_EQ(op.argument.awaitConnect.value, 1);
    PeerSends(With(Header(kPeerRef, Q931MsgType::Facility),
                   Facility({0xA3, 0x06, 0x02, 0x01, static_cast<uint8_t>(primary & 0x7F), 0x02,
                             0x01, 0x2A})));
    auto result = ssctResults.Wait(kPatienceMs);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 42);
}

TEST_F(QsigServices, SsctInitiateReroutesOnceWithANewSetup) {
    SsctInitiateOperationApdu op(3);
    op.argument.reroutingNumber.number.Set("5005");
    op.argument.transferredAddress.addressScreened.partyNumber.number.Set("1001");
    PeerSends(With(Header(kPeerRef, Q931MsgType::Facility), Facility(Component(op))));
    const Bytes setup = NextMessage();
    ASSERT_GE(setup.size(), 5u);
    EXPECT_EQ(setup[4], Q931Code(Q931MsgType::Setup));
    // The invoke id is the new call's id, an INTEGER of one octet or two:
    // ids are never reused in the process, so earlier cases make them large.
    const uint32_t reference = uint32_t(setup[2]) << 8 | setup[3];
    const int rerouted = Q931Mgr_callIdOfCallRef(kNai, reference + kCallRefFlag);
    ASSERT_GT(rerouted, 0);
    ASSERT_LT(rerouted, 0x8000);
    const Bytes invokeId = rerouted < 0x80 ? Bytes{0x02, 0x01, uint8_t(rerouted)}
                                           : Bytes{0x02, 0x02, uint8_t(rerouted >> 8), uint8_t(rerouted)};
    Bytes ssctSetup = {0x1C, uint8_t(invokeId.size() + 6), 0x9F, 0xA1, uint8_t(invokeId.size() + 3)};
    ssctSetup.insert(ssctSetup.end(), invokeId.begin(), invokeId.end());
    ssctSetup.insert(ssctSetup.end(), {0x02, 0x01});
    EXPECT_NE(std::search(setup.begin(), setup.end(), ssctSetup.begin(), ssctSetup.end()),
              setup.end());
    const Bytes called = {0x70, 0x05, 0x80, '5', '0', '0', '5'};
    EXPECT_NE(std::search(setup.begin(), setup.end(), called.begin(), called.end()), setup.end());
    PeerSends(With(Header(kPeerRef, Q931MsgType::Facility), Facility(Component(op))));
    EXPECT_TRUE(drain.Drain());
    EXPECT_TRUE(isdn.LogHas("Received ssctInitiate.inv in invalid state[2]")) << isdn.IsdnLog();
}

TEST_F(QsigServices, UndecodableContentsAreLoggedAndLeaveTheCall) {
    struct Case {
        Bytes contents;  // after the profile
        const char* line;
    };
    const Case cases[] = {
        {{0xAA, 0x09, 0x80}, "Can't decode facility i.e."},
        {{0xA5, 0x00}, "Failed to process facility i.e. contents. CallId["},
        {{0xA1, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x32}, "Invoke to service with opcode=50 not handled"},
        {{0xA4, 0x03, 0x02, 0x01, 0x01}, "Rose Reject component not handled ..."},
    };
    for (const Case& c : cases) {
        Bytes element = {0x1C, static_cast<uint8_t>(c.contents.size() + 1), 0x91};
        element.insert(element.end(), c.contents.begin(), c.contents.end());
        PeerSends(With(Header(kPeerRef, Q931MsgType::Facility), element));
        EXPECT_TRUE(drain.Drain());
        EXPECT_TRUE(isdn.LogHas(c.line)) << c.line;
    }
    EXPECT_TRUE(NothingMore());
    EXPECT_EQ(Q931Mgr_lookupCall(primary)->state, csU10Active);
}

// Joined while the secondary call is still ringing at its peer: an update
// from one leg reaches the other, and the answer completes the transfer.
TEST_F(QsigServices, UpdateWhileTheSecondaryRingsReachesTheOtherLegAndTheAnswerJoins) {
    const int secondary = Dial();
    ASSERT_FALSE(NextMessage().empty());
    PeerSends(With(Header(kOurRefAnswered, Q931MsgType::Alerting), ChannelId(8)));
    ASSERT_TRUE(Next(Q931_ALERTING_IND).has_value());
    Transfer(secondary, 0, 1, 0);
    for (auto [ref, status] : {std::pair{kPeerRefAnswered, 1u}, std::pair{kOurRef, 0u}}) {
        const SentFacility complete = NextFacility();
        EXPECT_EQ(complete.callRef, ref);
        CTCompleteOperation op;
        ASSERT_GT(op.decode(complete.component.data(), static_cast<int>(complete.component.size())), 0);
        EXPECT_EQ(op.argument.callStatus.value, status);  // alerting on the primary's side
    }
    CTUpdateOperation update(6);
    update.argument.redirectionNumber.numberScreened.partyNumber.number.Set("66");
    PeerSends(With(Header(kPeerRef, Q931MsgType::Facility), Facility(Component(update))));
    const SentFacility forwarded = NextFacility();
    EXPECT_EQ(forwarded.callRef, kOurRef);
    CTUpdateOperation seen;
    ASSERT_GT(seen.decode(forwarded.component.data(), static_cast<int>(forwarded.component.size())), 0);
    EXPECT_STREQ(seen.argument.redirectionNumber.numberScreened.partyNumber.number.value, "66");
    PeerSends(Header(kOurRefAnswered, Q931MsgType::Connect));
    EXPECT_EQ(NextMessage(), Header(kOurRef, Q931MsgType::ConnectAck));
    const SentFacility active = NextFacility();
    EXPECT_EQ(active.callRef, kPeerRefAnswered);
    EXPECT_EQ(InvokeOf(active.component).second, opCallTransferActive);
    auto result = NextTransferResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->result, CallTransferRes::Joined);
    EXPECT_EQ(result->otherCallId, secondary);
}
