// The ISDN channel's edge cases as one table against the recording stack:
// each row starts from a fresh device whose two links are up (link 0 user
// side, link 1 network side), runs its steps, and is judged by what the
// commands answered, the Q.931 requests that reached the stack and the
// events of the channel, each list closed by a marker so that nothing more
// and nothing less came.

#include "VX9/ISDN/tests/KIsdnRecordingStack.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>

namespace {

using namespace isdntest;

constexpr int kMarker = 99;  // a cause and a fail reason no row uses
// The rows place their calls on channels 0 and 1 and on the network link's first channel, which
// the last row shows as 30. Channel 29 thus stays free for the marker call that Sent makes.
constexpr uint32_t kLastOfLink0 = 29;
// The test picks the id of an incoming call itself, while the id of an outgoing call is read back
// with CallOf.
constexpr int32_t kIncomingCall = 40;

// One fixture object runs all the rows, so Fresh has to rebuild what a row may have changed. The
// using lines make inherited members public because the rows are lambdas outside the class.
class KIsdnEdgeTest : public KIsdnManagerTest {
public:
    using KIsdnManagerTest::Channel;
    using KIsdnManagerTest::device;
    using KIsdnManagerTest::IsdnLog;
    using KIsdnManagerTest::transport;

    // A new device and manager, both links up and their channels free.
    void Fresh(const char* system = "") {
        // The manager works on the device's channels and so goes first, while the device still
        // exists. The fake stack is reset after both, so nothing left from their end reaches the
        // next row.
        manager.reset();
        device.reset();
        fake::Reset();
        // The row's lines land inside the System section, so they must be indented by two spaces
        // and end with a newline. The file has to be written before the configuration is fetched
        // and the device started.
        vx9test::WriteConfig("system.yaml", std::string("System:\n  CRC4: '*.*'\n") + system +
                                                "---\nFeatures:\n  {}\n");
        config::KConfig<config::SystemConfig>::instance(true);
        profile = vx9test::ReadProfile("{Type: ISDN, DefaultOrigPresentation: 1}");
        Start(2, &profile);
        Manage(0, ISDN_DL_ESTABLISHED);
        Manage(1, ISDN_DL_ESTABLISHED);
        // 60 is two links of 30 channels. Waiting for that many events before clearing keeps late
        // ones from the start out of the row's own list.
        events.Await(60);
        events.Clear();
        transport.Clear();
    }

    // Names make a failed comparison readable; a code missing from the table is written as its
    // number.
    static std::string Result(int code) {
        static const std::map<int, const char*> names = {
            {ksSuccess, "ksSuccess"},        {ksFail, "ksFail"},
            {ksBusy, "ksBusy"},              {ksInvalidParams, "ksInvalidParams"},
            {ksInvalidState, "ksInvalidState"}, {ksNotAvailable, "ksNotAvailable"}};
        const auto found = names.find(code);
        return found != names.end() ? found->second : std::to_string(code);
    }
    std::string Make(uint32_t channel, const std::string& text) {
        return Result(MakeCall(channel, text));
    }
    // The text is taken by value because the parameter object is given a writable pointer to it,
    // which stays good until the command returns.
    std::string RingBack(uint32_t channel, std::string text) {
        KRingBackParams params(text.data());
        return Result(Channel(channel).RingBack(&params));
    }
    std::string Disconnect(uint32_t channel, std::string text = "") {
        KDisconnectParams params(text.data());
        return Result(Channel(channel).Disconnect(&params));
    }
    // Both commands get the same kind of block with just the length filled in, so the code and the
    // length are all that differ between the calls of a row.
    std::string UserInformation(int code, int32_t length) {
        KUserInformationEx block{};
        block.UserInfoLength = length;
        VX9_COMMAND command{0, code, &block};
        return Result(KISDNChannel::CmdUserInformation(device->Ref(0), &command));
    }
    std::string Transfer(std::string text) {
        VX9_COMMAND command{0, 31, text.data()};
        return Result(KISDNChannel::CmdCallTransfer(device->Ref(0), &command));
    }

    // The network's side of a call.
    template <typename Indication>
    void Indicate(int32_t call) {
        // The indication is a local object, so the client entry must be done with it when it
        // returns.
        Indication indication;
        indication.callId = call;
        fake::table.ClientEntry(&indication);
    }
    template <typename Indication>
    void Clearing(int32_t call, int cause) {
        // The holder is a local object too. The pointer is taken back after the call so that the
        // indication, which is destroyed first, has no hold on it at its end.
        Q931Cause holder(static_cast<uint8_t>(cause));
        Indication indication;
        indication.callId = call;
        indication.cause = &holder;
        fake::table.ClientEntry(&indication);
        indication.cause = nullptr;
    }
    void Progress(int32_t call, uint8_t description) {
        // The indicator is lent and taken back in the same way as the cause in Clearing.
        Q931ProgInd indicator(description);
        Q931ProgressInd indication;
        indication.callId = call;
        indication.progInd = &indicator;
        fake::table.ClientEntry(&indication);
        indication.progInd = nullptr;
    }
    // An incoming call on the network link's first channel; with no
    // calling number when calling is null.
    void Incoming(Q931CallingPartyNumber* calling) {
        // The timeslot is claimed under the call's id before the SETUP with the same id arrives,
        // which ties the call to its channel. A failed assertion leaves just this function, and
        // the row then goes on to its comparison.
        ASSERT_EQ(fake::table.GetFreeTimeslot(1, kIncomingCall, 0), 1);
        Q931CalledPartyNumber called;
        strcpy(called.digits, "22");
        Q931SetupInd setup;
        setup.callId = kIncomingCall;
        setup.callingNumber = calling;
        setup.calledNumber = &called;
        fake::table.ClientEntry(&setup);
    }
    // The length must be at least 1. The last byte is set to 0x5A so that a row can see whether
    // the data arrived in full length: for 33 bytes it is information[32].
    void UserUser(int32_t length) {
        Q931UserUser holder;
        holder.length = length;
        holder.information[length - 1] = 0x5A;
        Q931UserInformationInd indication;
        indication.callId = kIncomingCall;
        indication.userUser = &holder;
        fake::table.ClientEntry(&indication);
        indication.userUser = nullptr;
    }
    int32_t CallOf(uint32_t channel) { return Channel(channel).GetCallId(); }

    // The requests that reached the stack, in order, closed by a marker
    // request queued behind them.
    std::string Sent() {
        // A row may have left the link down, and the marker call could not be created then.
        fake::linkUp = true;
        const int32_t marker = manager->CreateCall(device->Ref(kLastOfLink0));
        // Requests are read in the order they were queued, so once the marker is seen, all that
        // the row sent before it has been read.
        manager->ReleaseRequest(static_cast<uint32_t>(marker), kMarker);
        std::string text;
        for (size_t n = 0;; ++n) {
            // No request at this position means that the marker did not come. The text says so and
            // makes the comparison fail, together with what did arrive.
            IsdnEvent* request = fake::Request(n);
            if (!request)
                return text + "(no marker)";
            // The marker is known by its call id, not by its cause.
            if (auto* call = dynamic_cast<Q931Msg*>(request); call && call->callId == marker)
                return text;
            text += (text.empty() ? "" : " ") + Describe(*request);
        }
    }
    static std::string Describe(IsdnEvent& request) {
        if (auto* setup = dynamic_cast<Q931SetupReq*>(&request)) {
            // A SETUP is expected to have both numbers, even when no orig_addr was given. Such a
            // call reads "SETUP >1 p-1 s-1": no calling digits, and -1 for presentation and
            // screening that were not set.
            const Q931CallingPartyNumber& a = *setup->callingNumber;
            return "SETUP " + std::string(a.digits) + ">" + setup->calledNumber->digits + " p" +
                   std::to_string(a.presentation) + " s" + std::to_string(a.screening);
        }
        // Disconnect and release share this base class, so whatever carries a cause and is no
        // disconnect is described as a RELEASE. A missing cause shows as -1, which no cause value
        // can be.
        if (auto* cleared = dynamic_cast<Q931CauseCarryingReq*>(&request)) {
            const char* what = dynamic_cast<Q931DiscReq*>(&request) ? "DISCONNECT" : "RELEASE";
            return std::string(what) + " " + std::to_string(cleared->cause ? cleared->cause->value : -1);
        }
        if (dynamic_cast<Q931AlertingReq*>(&request))
            return "ALERTING";
        if (dynamic_cast<Q931SetupResp*>(&request))
            return "CONNECT";
        return "request " + std::to_string(request.msgType);
    }

    // The channel's events, in order, closed by a marker failure.
    std::vector<vx9test::KRecordedEvent> EventsOf(uint32_t channel) {
        // The marker goes the same way as the channel's own events and so arrives behind them.
        // Read a channel's events once and at the end of a row: a second reading would stop at
        // this first marker.
        Channel(channel).IndChannelFail(kMarker);
        for (size_t known = 0;;) {
            // Await hands back the whole list so far, so each turn scans it again from the start
            // and asks for one event more than was known.
            const auto seen = events.Await(known + 1);
            std::vector<vx9test::KRecordedEvent> mine;
            for (const auto& e : seen) {
                // Other channels' events may lie in between and are passed over.
                if (e.object != static_cast<int>(channel) || e.objectType != VX9_OBJ_CHANNEL)
                    continue;
                if (e.code == kceChannelFail && e.addInfo == kMarker)
                    return mine;
                mine.push_back(e);
            }
            // The list did not grow, so the wait ran out. The test fails here instead of looping
            // for ever.
            if (seen.size() == known) {
                ADD_FAILURE() << "no marker on channel " << channel;
                return mine;
            }
            known = seen.size();
        }
    }
    std::string Events(uint32_t channel) {
        static const std::map<int, const char*> names = {
            {kceChannelFree, "FREE"},
            {kceConnect, "CONNECT"},
            {kceDisconnect, "DISCONNECT"},
            {kceCallSuccess, "CALL_SUCCESS"},
            {kceCallFail, "CALL_FAIL"},
            {kceNoAnswer, "NO_ANSWER"},
            {kceSeizureStart, "SEIZURE_START"},
            {kceNewCall, "NEW_CALL"},
            {kceChannelFail, "CHANNEL_FAIL"},
            {KISDNChannel::EvUserInformation, "USER_INFORMATION"},
            {KISDNChannel::EvUserInformationEx, "USER_INFORMATION_EX"},
            {KISDNChannel::EvIsdnProgressIndicator, "PROGRESS"}};
        std::string text;
        for (const auto& e : EventsOf(channel)) {
            const auto found = names.find(e.code);
            text += (text.empty() ? "" : " ") +
                    (found != names.end() ? std::string(found->second) : std::to_string(e.code)) +
                    "(" + std::to_string(e.addInfo) + ")";
        }
        return text;
    }
    // The text of the channel's EV_NEW_CALL.
    std::string NewCallText(uint32_t channel) {
        for (const auto& e : EventsOf(channel))
            if (e.code == kceNewCall)
                return e.params.c_str();
        return "(no new call)";
    }
    bool AudioSwitched(uint32_t channel, bool on) {
        // Looks for the switch anywhere in the recorded calls, so a row must clear the transport
        // first if earlier switching is not to count.
        const auto calls = transport.Calls();
        const std::string wanted = "audio " + std::to_string(channel) + (on ? " on" : " off");
        return std::find(calls.begin(), calls.end(), wanted) != calls.end();
    }

    // A member and not a local of Fresh because Start is given its address.
    KChannelGroupProfile profile;
};

// The words in order (the operands of + are evaluated in no set order,
// those of a braced list are).
std::string Join(std::initializer_list<std::string> words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// A row puts all it observed into one string, which must equal the expected text exactly.
struct KEdge {
    const char* edge;
    const char* system;  // lines of the System section
    std::function<std::string(KIsdnEdgeTest&)> run;
    const char* expected;
};

// An outgoing call of channel 0 that the network answered.
void Answered(KIsdnEdgeTest& t) {
    // The call id exists only after the call was made, so it is read after that and not before.
    ASSERT_EQ(t.Make(0, "dest_addr=\"1\""), "ksSuccess");
    t.Indicate<Q931ConnectedInd>(t.CallOf(0));
}

const KEdge kEdges[] = {
    {"dest_addr of 20 digits is sent", "",
     [](KIsdnEdgeTest& t) {
         return Join({t.Make(0, "dest_addr=\"12345678901234567890\""), t.Sent()});
     },
     "ksSuccess SETUP >12345678901234567890 p-1 s-1"},
    {"dest_addr of 21 characters, empty or with a letter; a bad orig_addr", "",
     [](KIsdnEdgeTest& t) {
         // Five commands, five refusals: the third has no dest_addr at all. The brackets make it
         // visible that nothing was sent.
         return Join({t.Make(0, "dest_addr=\"123456789012345678901\""),
                      t.Make(0, "dest_addr=\"\""), t.Make(0, "orig_addr=\"1\""),
                      t.Make(0, "dest_addr=\"12a\""), t.Make(0, "dest_addr=\"1\" orig_addr=\"1x\""),
                      "[" + t.Sent() + "]"});
     },
     "ksInvalidParams ksInvalidParams ksInvalidParams ksInvalidParams ksInvalidParams []"},
    {"a busy channel", "",
     [](KIsdnEdgeTest& t) {
         return Join({t.Make(0, "dest_addr=\"1\""), t.Make(0, "dest_addr=\"2\""), t.Sent()});
     },
     "ksSuccess ksBusy SETUP >1 p-1 s-1"},
    {"the link's data link is down", "",
     [](KIsdnEdgeTest& t) {
         // The log may hold the same notice from before, so the difference is counted. The call is
         // made outside the braced list because Sent brings the link up again, and the status is
         // read last.
         const size_t before =
             t.IsdnLog("Make Call, failed to create call, link is probably down");
         fake::linkUp = false;
         const std::string result = t.Make(0, "dest_addr=\"1\"");
         const size_t notices =
             t.IsdnLog("Make Call, failed to create call, link is probably down") - before;
         return Join({result, "notices", std::to_string(notices), "[" + t.Sent() + "]", "status",
                      std::to_string(t.Channel(0).GetCurrentCallStatus())});
     },
     "ksFail notices 1 [] status 0"},
    {"CentralOfficePrefix 0 and orig_addr 123", "",
     [](KIsdnEdgeTest& t) {
         // The prefix goes in front of the calling digits: "0" and "123" give 0123. It is set on
         // this row's device and disappears with it.
         t.device->GetLink(0)->SetCentralOfficePrefix("0");
         return Join({t.Make(0, "dest_addr=\"4\" orig_addr=\"123\""), t.Sent()});
     },
     "ksSuccess SETUP 0123>4 p-1 s-1"},
    {"only isdn_orig_screening=1: the profile's presentation and screening 1", "",
     [](KIsdnEdgeTest& t) {
         // Presentation 1 comes from DefaultOrigPresentation in the profile of Fresh. The rows
         // that give neither key show p-1, so the default comes in only once screening is given.
         return Join({t.Make(0, "dest_addr=\"4\" isdn_orig_screening=\"1\""), t.Sent()});
     },
     "ksSuccess SETUP >4 p1 s1"},
    {"a SETUP whose calling number has no presentation", "",
     [](KIsdnEdgeTest& t) {
         Q931CallingPartyNumber calling;
         strcpy(calling.digits, "11");
         t.Incoming(&calling);
         const std::string text = t.NewCallText(kNetwork);
         // If the key is there, the whole text is returned, so the failure shows what came
         // instead.
         return std::string(text.find("isdn_orig_presentation") == std::string::npos
                                ? "no presentation key"
                                : text);
     },
     "no presentation key"},
    {"a SETUP without calling number", "",
     [](KIsdnEdgeTest& t) {
         t.Incoming(nullptr);
         const std::string text = t.NewCallText(kNetwork);
         // Cuts off the keys of the called number, so that just the calling side is compared.
         return text.substr(0, text.find(" isdn_dest"));
     },
     "dest_addr=\"22\" orig_addr=\"\" isdn_orig_type_of_number=\"0\" "
     "isdn_orig_numbering_plan=\"0\""},
    {"user information of 32 and 33 bytes", "",
     [](KIsdnEdgeTest& t) {
         Q931CallingPartyNumber calling;
         t.Incoming(&calling);
         t.UserUser(32);
         t.UserUser(33);
         std::string sizes;
         // 32 bytes arrive as event 15 with 8 + 32 = 40 bytes, 33 bytes as event 31 with a block
         // of 264. The length is read at offset 4, so the last data byte must be at 8 + 32 - 1 =
         // 39 and 8 + 33 - 1 = 40.
         for (const auto& e : t.EventsOf(kNetwork))
             if (e.code == KISDNChannel::EvUserInformation ||
                 e.code == KISDNChannel::EvUserInformationEx)
                 // The data follow the descriptor and the length (8 bytes).
                 sizes += std::to_string(e.code) + ":" + std::to_string(e.params.size()) + ":" +
                          (e.params.find('\x5A') == 8 + e.params[4] - 1u ? "last" : "lost") + " ";
         return sizes;
     },
     "15:40:last 31:264:last "},
    {"CM_USER_INFORMATION takes up to 32 bytes, CM_USER_INFORMATION_EX up to 221", "",
     [](KIsdnEdgeTest& t) {
         // Each limit is tried one byte above and then exactly. No call is made on channel 0
         // first, so the answers depend on the length alone.
         return Join({t.UserInformation(15, 33), t.UserInformation(15, 32),
                      t.UserInformation(43, 222), t.UserInformation(43, 221)});
     },
     "ksInvalidParams ksSuccess ksInvalidParams ksSuccess"},
    {"CM_RINGBACK with isdn_cause 200, then 0x11", "",
     [](KIsdnEdgeTest& t) {
         Q931CallingPartyNumber calling;
         t.Incoming(&calling);
         // The refused cause sends nothing and leaves the call usable. The second one is read as
         // hexadecimal, 0x11 being 17.
         return Join({t.RingBack(kNetwork, "isdn_cause=\"200\""),
                      t.RingBack(kNetwork, "isdn_cause=\"0x11\""), t.Sent()});
     },
     "ksInvalidParams ksSuccess DISCONNECT 17"},
    {"CM_DISCONNECT without parameters", "",
     [](KIsdnEdgeTest& t) {
         Answered(t);
         // With no cause given, 16 is sent.
         return Join({t.Disconnect(0), t.Sent()});
     },
     "ksSuccess SETUP >1 p-1 s-1 DISCONNECT 16"},
    {"CM_DISCONNECT after a received DISCONNECT with confirmation of incoming calls",
     "  DisconnectConfirmation: Incoming\n",
     [](KIsdnEdgeTest& t) {
         Q931CallingPartyNumber calling;
         t.Incoming(&calling);
         t.Clearing<Q931DiscInd>(kIncomingCall, 17);
         // The RELEASE has the command's default 16 and not the 17 that the network sent.
         return Join({t.Disconnect(kNetwork), t.Sent()});
     },
     "ksSuccess RELEASE 16"},  // the stack heard no RELEASE before the confirmation
    {"RELEASE 129 on an outgoing call that was alerted", "",
     [](KIsdnEdgeTest& t) {
         t.Make(0, "dest_addr=\"1\"");
         t.Indicate<Q931AlertInd>(t.CallOf(0));
         // The call had been alerted, so the same cause that is a CALL_FAIL in the next row is
         // told as NO_ANSWER, and the 129 is not passed on.
         t.Clearing<Q931ReleaseInd>(t.CallOf(0), 129);
         return t.Events(0);
     },
     "CALL_SUCCESS(0) NO_ANSWER(0) FREE(0)"},
    {"RELEASE 129 before any ALERTING", "",
     [](KIsdnEdgeTest& t) {
         t.Make(0, "dest_addr=\"1\"");
         t.Clearing<Q931ReleaseInd>(t.CallOf(0), 129);
         return t.Events(0);
     },
     "CALL_FAIL(129) FREE(0)"},
    {"the network's RELEASE after CM_DISCONNECT on a connected call", "",
     [](KIsdnEdgeTest& t) {
         Answered(t);
         t.Disconnect(0);
         // The command itself raises no DISCONNECT event. It comes with the network's RELEASE and
         // takes its cause, 31.
         t.Clearing<Q931ReleaseInd>(t.CallOf(0), 31);
         return t.Events(0);
     },
     "CALL_SUCCESS(0) CONNECT(0) DISCONNECT(31) FREE(0)"},
    {"a RELEASE after a DISCONNECT that the application confirmed",
     "  DisconnectConfirmation: Incoming\n",
     [](KIsdnEdgeTest& t) {
         Q931CallingPartyNumber calling;
         t.Incoming(&calling);
         t.Clearing<Q931DiscInd>(kIncomingCall, 17);
         t.Disconnect(kNetwork);
         // DISCONNECT was already told when the network's DISCONNECT came in, so the RELEASE adds
         // just FREE with its cause.
         t.Clearing<Q931ReleaseInd>(kIncomingCall, 17);
         return t.Events(kNetwork);
     },
     "SEIZURE_START(0) NEW_CALL(0) DISCONNECT(17) FREE(17)"},
    {"CM_CT_TRANSFER with every way to transfer off, or a device without path_replace", "",
     [](KIsdnEdgeTest& t) {
         t.Make(0, "dest_addr=\"1\"");
         t.Make(1, "dest_addr=\"2\"");
         // Counted before both commands, so the single error shows that one of the two refusals
         // was logged and the other was not. Both channels have a call, so a missing call is not
         // the reason for refusing.
         const size_t before = t.IsdnLog("It is not possible to use device in secondary call");
         const std::string off =
             t.Transfer("secondary_call=\"1\" rerouteing=\"0\" join=\"0\" path_replace=\"0\"");
         const std::string device = t.Transfer("secondary_call=\"7600,1\"");
         const size_t errors =
             t.IsdnLog("It is not possible to use device in secondary call") - before;
         return Join({off, device, "errors", std::to_string(errors)});
     },
     "ksInvalidParams ksInvalidParams errors 1"},
    {"the same channel-fail reason twice, and again after the channel was freed", "",
     [](KIsdnEdgeTest& t) {
         t.Channel(0).IndChannelFail(132);
         t.Channel(0).IndChannelFail(132);
         // Freeing the channel makes it forget the last reason, so 132 is told again. The marker
         // passes in any case because its reason is another one.
         t.Channel(0).IndRelease(0);
         t.Channel(0).IndChannelFail(132);
         return t.Events(0);
     },
     "CHANNEL_FAIL(132) FREE(0) CHANNEL_FAIL(132)"},
    {"progress description 8 opens the audio path, 5 only tells", "",
     [](KIsdnEdgeTest& t) {
         Q931CallingPartyNumber calling;
         t.Incoming(&calling);
         t.transport.Clear();
         t.Progress(kIncomingCall, 5);
         // Must be read before description 8 is sent, since the recorded calls pile up and could
         // not be told apart later.
         const bool openedBy5 = t.AudioSwitched(kNetwork, true);
         t.Progress(kIncomingCall, 8);
         const bool openedBy8 = t.AudioSwitched(kNetwork, true);
         std::string text = t.Events(kNetwork);
         return text + (openedBy5 ? " 5 opened" : "") + (openedBy8 ? " 8 opened" : "");
     },
     "SEIZURE_START(0) NEW_CALL(0) PROGRESS(5) PROGRESS(8) 8 opened"},
    {"ring-back, progress and answer open the path once, the clearing closes it once; a "
     "channel started anew (a module configured again) is told again",
     "",
     [](KIsdnEdgeTest& t) {
         Q931CallingPartyNumber calling;
         t.Incoming(&calling);
         t.transport.Clear();
         // The ring-back opens the path, and the progress and the answer find it open. StartUp
         // makes the channel forget that, so the next progress switches it on a second time, and
         // the RELEASE switches it off once.
         const std::string ringBack = t.RingBack(kNetwork, "");
         t.Progress(kIncomingCall, 8);
         const std::string answer = KIsdnEdgeTest::Result(t.Channel(kNetwork).Connect(nullptr));
         t.Progress(kIncomingCall, 8);
         t.Channel(kNetwork).StartUp();
         t.Progress(kIncomingCall, 8);
         t.Clearing<Q931ReleaseInd>(kIncomingCall, 16);
         std::string text = ringBack + " " + answer;
         for (const std::string& call : t.transport.Calls())
             if (call.rfind("audio ", 0) == 0)
                 text += ", " + call;
         return text;
     },
     "ksSuccess ksSuccess, audio 30 on, audio 30 on, audio 30 off"},
};

TEST_F(KIsdnEdgeTest, TheChannelsEdgeCases) {
    // EXPECT_EQ lets the remaining rows run after a failure, and the row's title tells which one
    // it was.
    for (const KEdge& edge : kEdges) {
        Fresh(edge.system);
        EXPECT_EQ(edge.run(*this), edge.expected) << edge.edge;
    }
}

}  // namespace
