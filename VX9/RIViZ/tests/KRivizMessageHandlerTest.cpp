// The module's command encoders against a scripted module over loopback:
// each operation's command, address and payload bytes, the link
// configuration sent once, and the module's detection-profile slots.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ROzozi/KConfigReloader.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Config/KDSPDetectionProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Links/KLink.h"
#include "VX9/RIViZ/tests/KModuleServerFixture.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "callprogress/Config/KConfigLocale.h"

namespace {

using modtest::KScriptedModule;
using Bytes = std::vector<uint8_t>;
using Cmd = KRiviz::Cmd::Codes;

// Copies the payload exactly as it was sent, so a test can list the bytes in wire order: 300 as a
// u32 is 0x012C and appears as 2C 01 00 00.
Bytes PayloadOf(const comm::KEnvelope& e) {
    return Bytes(e.payload.GetData(), e.payload.GetData() + e.payload.GetSize());
}

// The bytes of a buffer payload: a u32 count, then the bytes.
Bytes BufferOf(const comm::KEnvelope& e) {
    // GetPayload consumes the leading count, so callers compare only the bytes after it.
    rozozi::KBufferHolder buffer;
    e.GetPayload(buffer);
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Runs each test against one connected device whose module end is scripted. Handler() sends, and
// `module` records what arrives.
class KRivizMessageHandlerTest : public modtest::KModuleServerFixture {
protected:
    void SetUp() override {
        KModuleServerFixture::SetUp();
        // Connected() needs the servers and devices of the base fixture, so it comes after the
        // base set-up; TearDown undoes the two in reverse.
        module = Connected();
    }
    void TearDown() override {
        module.reset();
        KModuleServerFixture::TearDown();
    }
    KRivizMessageHandler& Handler() { return Device().Handler(); }
    // Takes the device-wide channel number. What goes on the wire can differ: channel 33 is sent
    // as group 1, id 3 in a CAS command.
    KChannelRef Channel(uint32_t n) { return Device().GetChannelList().GetChannel(n); }
    // Everything sent before this mark has arrived at the module.
    void Settle() {
        // The count is taken before sending, so a marker that arrives at once is still noticed.
        // This works because commands arrive in the order they were sent. A failed ASSERT here
        // leaves only Settle, not the test that called it.
        const size_t before = module->Count(Cmd::LINK_ERRORS_CLEAR);
        Handler().ClearLinkErrors(&Device(), 0);
        ASSERT_TRUE(module->WaitFor(Cmd::LINK_ERRORS_CLEAR, before + 1));
    }
    // The codes that arrived after the first `skip` commands.
    std::vector<uint16_t> CodesAfter(size_t skip) {
        // With skip 5 and three commands sent since, the module holds nine codes: five are erased,
        // the marker is popped and three remain. `skip` must come from an earlier Codes().size(),
        // or the erase would run past the end.
        Settle();
        auto codes = module->Codes();
        codes.erase(codes.begin(), codes.begin() + static_cast<long>(skip));
        // Drops the LINK_ERRORS_CLEAR that Settle itself sent, which is the last code in the list.
        codes.pop_back();
        return codes;
    }

    std::unique_ptr<KScriptedModule> module;
};

// Channel 31 is timeslot 1 of link 1; channel 62 is the third FXS line.
TEST_F(KRivizMessageHandlerTest, EachOperationSendsItsCommandAddressAndPayload) {
    // `group` and `id` are the address expected on the wire. An empty `payload` means the bytes
    // are not compared, which also serves commands whose payload is decoded after the loop.
    struct Row {
        const char* what;
        std::function<void()> run;
        Cmd code;
        uint32_t group;
        uint32_t id;
        Bytes payload;
    };
    // DSP commands carry the device-wide channel with group 0, CAS commands the link and timeslot,
    // and hook, ring, flash and modem commands the line's index counted from channel 60, so
    // channel 62 becomes id 2. Numbers are little-endian: 425 is 0x01A9, sent as A9 01 00 00, and
    // the unknown tone 10 goes out as 0x0FA0, which is 4000.
    const std::vector<Row> rows = {
        {"beep of an unknown tone", [&] { Handler().Beep(Channel(62), 10, 250); },
         Cmd::DSP_SEND_FREQUENCY, 0, 62, {0xA0, 0x0F, 0, 0, 0xFA, 0, 0, 0}},
        {"beep 425", [&] { Handler().Beep(Channel(3), 8, 100); }, Cmd::DSP_SEND_FREQUENCY, 0, 3,
         {0xA9, 0x01, 0, 0, 100, 0, 0, 0}},
        {"line bits", [&] { Handler().SetLine(Channel(31), 0x9); }, Cmd::CAS_SET_STATE, 1, 1, {9}},
        {"line state", [&] { Handler().RequestLineState(Channel(31)); }, Cmd::CAS_GET_STATE, 1, 1,
         {}},
        {"detection trigger", [&] { Handler().SetDetectionTrigger(Channel(33)); },
         Cmd::CAS_TRIGGER_DETECTION, 1, 3, {}},
        {"audio CAS", [&] { Handler().EnableAudioCAS(Channel(31), true); }, Cmd::SET_AUDIO_PATH, 0,
         1, {1, 0, 1, 0, 1, 0}},
        {"audio CCS", [&] { Handler().SetAudioCCS(Channel(2), 16, false); }, Cmd::SET_AUDIO_PATH,
         0, 0, {2, 0, 16, 0, 0, 0}},
        {"hook", [&] { Handler().SetHook(Channel(62), KHook::OnHook); }, Cmd::FXO_HOOK_CONTROL, 0,
         2, {1, 0, 0, 0}},
        {"ring", [&] { Handler().SetRing(Channel(61), KRing::RingOn); }, Cmd::FXS_RING_CONTROL, 0,
         1, {1, 0, 0, 0}},
        {"flash", [&] { Handler().Flash(Channel(60), 300); }, Cmd::FXO_FLASH, 0, 0,
         {0x2C, 0x01, 0, 0}},
        {"input volume", [&] { Handler().SetVolume(Channel(5), KFeatureLocation::Input, 0x0102); },
         Cmd::DSP_INPUT_VOLUME, 0, 5, {2, 1}},
        {"output AGC off",
         [&] { Handler().ActivateAgc(Channel(5), KFeatureLocation::Output, false); },
         Cmd::DSP_OUTPUT_AGC_DISABLE, 0, 5, {}},
        {"pulse detection", [&] { Handler().SetDetectionTones(Channel(7), 4); },
         Cmd::DSP_PULSE_DETECTION_EN, 0, 7, {}},
        {"no pulse detection", [&] { Handler().SetDetectionTones(Channel(7), 3); },
         Cmd::DSP_PULSE_DETECTION_DIS, 0, 7, {}},
        {"echo canceller", [&] { Handler().ActivateEchoCanceller(Channel(8), true); },
         Cmd::ECHOCANCELLER_ACTIVE, 0, 8, {1}},
        {"dtmf digits", [&] { Handler().SendDtmfBuffer(Channel(9), "12", 80, 60); },
         Cmd::DSP_SEND_DTMF, 0, 9, {}},
        {"cadence", [&] {
             // Two entries, matching the count passed after the array. They are compared in
             // decoded form below the loop.
             const uint32_t times[] = {400, 200};
             Handler().GenerateCadence(Channel(9), times, 2, 0);
         },
         Cmd::DSP_SEND_CADENCE, 0, 9, {}},
        {"modem on", [&] { Handler().EnableModem(Channel(63)); }, Cmd::GSM_ENABLE, 0, 3, {}},
        {"HDLC frame", [&] {
             // The expected payload opens with the frame length 3 as a u32, followed by the three
             // frame bytes unchanged.
             const uint8_t frame[] = {0x02, 0x01, 0x7F};
             Handler().HdlcPhysicalDataRequest(&Device(), 1, frame, 3);
         },
         Cmd::HDLC_DATA_REQU, 1, 0, {3, 0, 0, 0, 0x02, 0x01, 0x7F}},
        {"link stop", [&] { Handler().StopLink(1); }, Cmd::LINK_STOP, 1, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Several rows share a code, SET_AUDIO_PATH for one, so the number already received is
        // also the index of the command this row is about to send.
        const size_t before = module->Count(row.code);
        row.run();
        // Must be an ASSERT: the next line indexes the received list at `before` and would read
        // past its end if nothing had come.
        ASSERT_TRUE(module->WaitFor(row.code, before + 1));
        const comm::KEnvelope sent = module->Received(row.code)[before];
        EXPECT_EQ(sent.group, row.group);
        EXPECT_EQ(sent.id, row.id);
        if (!row.payload.empty()) {
            EXPECT_EQ(PayloadOf(sent), row.payload);
        }
    }
    // Digits and cadence times vary in length, so these two records are decoded and checked by
    // field. Each was sent by one row, and back() is that row's command.
    KRiviz::KGenerateDtmfMsg dtmf;
    module->Received(Cmd::DSP_SEND_DTMF).back().GetPayload(dtmf);
    EXPECT_EQ(dtmf.digits, "12");
    EXPECT_EQ(dtmf.toneTime, 80u);
    EXPECT_EQ(dtmf.pauseTime, 60u);
    KRiviz::KGenerateCadenceMsg cadence;
    module->Received(Cmd::DSP_SEND_CADENCE).back().GetPayload(cadence);
    EXPECT_EQ(cadence.times, (std::vector<uint32_t>{400, 200}));
}

TEST_F(KRivizMessageHandlerTest, AtCommandsAndMfcSequences) {
    Handler().SendAtCommand(Channel(62), "AT", true);
    Handler().SendAtCommand(Channel(62), "AT+CSQ", false);
    // Waits for both commands, since the list copied next is indexed at 0 and 1 and later serves
    // as the baseline for the refused ones.
    ASSERT_TRUE(module->WaitFor(Cmd::GSM_AT_COMMAND, 2));
    const auto at = module->Received(Cmd::GSM_AT_COMMAND);
    EXPECT_EQ(at[0].id, 2u);
    // With the last argument true a carriage return, 0x0D, is appended; with false the text goes
    // out as given.
    EXPECT_EQ(BufferOf(at[0]), (Bytes{0x41, 0x54, 0x0D}));
    EXPECT_EQ(BufferOf(at[1]), (Bytes{'A', 'T', '+', 'C', 'S', 'Q'}));
    // A CR or LF inside the text would end one AT command and begin a second, so both are refused,
    // even when the caller asks for the closing CR.
    for (const char* smuggled : {"ATD123;\rAT+CFUN=0", "AT+CUSD=1,\"*1#\"\nATH"})
        EXPECT_THROW(Handler().SendAtCommand(Channel(62), smuggled, true), KBaseException);

    // The two accepted commands have arrived by now, so anything found between this mark and the
    // Settle marker could only come from a refused one.
    size_t skip = module->Codes().size();
    EXPECT_TRUE(CodesAfter(skip).empty()) << "a refused AT command was sent";
    skip = module->Codes().size();
    // Only the free status clears the tones first, so three accepted calls give four commands.
    Handler().ConfigureMFC(Channel(4), kcsFree);
    Handler().ConfigureMFC(Channel(4), kcsIncoming);
    Handler().ConfigureMFC(Channel(4), kcsOutgoing);
    try {
        // kcsFail has no MFC mode. It must throw before anything is sent, which the code list
        // below confirms by ending at the third configuration.
        Handler().ConfigureMFC(Channel(4), kcsFail);
        ADD_FAILURE() << "a failed call status configured the MFC";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Invalid CallStatus value (dev=70000 ch=4 callstatus=4)");
    }
    EXPECT_EQ(CodesAfter(skip), (std::vector<uint16_t>{Cmd::DSP_CLEAR_TONES, Cmd::DSP_CONFIGURE_MFC,
                                                       Cmd::DSP_CONFIGURE_MFC,
                                                       Cmd::DSP_CONFIGURE_MFC}));
    const auto mfc = module->Received(Cmd::DSP_CONFIGURE_MFC);
    std::vector<Bytes> modes;
    for (const auto& e : mfc)
        modes.push_back(PayloadOf(e));
    // The modes follow the order of the calls: free is 0, incoming 2 and outgoing 1, each as a
    // u32.
    EXPECT_EQ(modes, (std::vector<Bytes>{{0, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}}));
    EXPECT_EQ(mfc[0].id, 4u);
}

TEST_F(KRivizMessageHandlerTest, WhatAModuleDoesNotOfferIsRefusedByName) {
    const size_t skip = module->Codes().size();
    try {
        Handler().SetVolume(Channel(1), KFeatureLocation::Player, 3);
        ADD_FAILURE() << "a player volume was sent";
    } catch (const KNotImplementedException& e) {
        EXPECT_STREQ(e.what(), "SetVolume with FeatureLocation::Player");
    }
    EXPECT_THROW(Handler().ActivateAgc(Channel(1), KFeatureLocation::Player, true),
                 KNotImplementedException);
    EXPECT_THROW(Handler().TddReset(Channel(1)), KNotImplementedException);
    // Unlike the calls above, these two return normally, yet they send nothing either; the empty
    // code list covers both kinds.
    Handler().PreConnect(Channel(1));
    Handler().SendModemControl(Channel(62), 1);
    EXPECT_TRUE(CodesAfter(skip).empty());
    try {
        // A null device must end in the conversion error and not in a dereference. The text is
        // searched for, not compared whole, so it may have more around it.
        KRivizMessageHandler::GetRivizDevice(nullptr);
        ADD_FAILURE();
    } catch (const KBaseException& e) {
        EXPECT_NE(std::string(e.what()).find("Bad attempt of converting KDevice in KRivizDevice"),
                  std::string::npos);
    }
}

TEST_F(KRivizMessageHandlerTest, ALinkConfigurationIsSentOnceUnlessMarkedForResend) {
    KLink& link = *Device().GetLink(1);
    // Counts are compared with this baseline because connecting may already have sent
    // configurations and starts.
    const size_t sent = module->Count(Cmd::LINK_CONFIG_SEND);
    const size_t started = module->Count(Cmd::LINK_START);
    // The mark makes the first SendLinkConfig below send. That call uses the mark up, so the
    // second, identical one sends neither a configuration nor a start.
    Device().MarkLinksForResend();
    Handler().SendLinkConfig(1, *link.GetConfig());
    Handler().SendLinkConfig(1, *link.GetConfig());
    // Waiting for a count would only prove that one configuration arrived. The marker proves that
    // no second one is still on its way.
    Settle();
    EXPECT_EQ(module->Count(Cmd::LINK_CONFIG_SEND), sent + 1);
    EXPECT_EQ(module->Count(Cmd::LINK_START), started + 1);
    const auto record = module->Received(Cmd::LINK_CONFIG_SEND).back();
    EXPECT_EQ(record.group, 1u);
    // The record has a fixed wire size, checked before the fields are decoded from it.
    EXPECT_EQ(record.payload.GetSize(), KRiviz::KLinkConfig::WireSize);
    KRiviz::KLinkConfig config;
    record.GetPayload(config);
    EXPECT_EQ(config.lineType, KRiviz::KLinkConfig::E1Line);
    EXPECT_EQ(config.signaling, static_cast<uint32_t>(link.GetSignaling()));
    EXPECT_EQ(config.casLineValidateTime, 20u);
    EXPECT_EQ(config.constant, 9);
    EXPECT_EQ(module->Received(Cmd::LINK_START).back().group, 1u);
    // Marked again: sent again with its start.
    Device().MarkLinksForResend();
    Handler().SendLinkConfig(1, *link.GetConfig());
    Settle();
    EXPECT_EQ(module->Count(Cmd::LINK_CONFIG_SEND), sent + 2);
    EXPECT_EQ(module->Count(Cmd::LINK_START), started + 2);
}

TEST_F(KRivizMessageHandlerTest, AModuleNotConfiguredGetsNoLinkCommandAndKeepsItsResendMark) {
    // The second device of the fixture, for which no module is connected in this test.
    KRivizDevice& other = *devices[1];
    KLink& link = *other.GetLink(0);
    other.MarkLinksForResend();
    // None of these calls may throw, and the send must not use up the mark, or the link would miss
    // its configuration once the module is configured.
    other.Handler().SendLinkConfig(0, *link.GetConfig());
    other.Handler().ConfigureCRC4(0, true);
    other.Handler().StartLink(0);
    other.Handler().RetrieveLinkConfig(0);
    EXPECT_TRUE(other.IsResendMarked(0));
    EXPECT_FALSE(other.IsConfigured());
}

TEST_F(KRivizMessageHandlerTest, ProfilesFillTheEightSlotsOnceEach) {
    // Nine named profiles besides "Default" are more than the eight slots can hold, so the table
    // can be overfilled.
    modtest::WriteDspProfiles("[{P1: {}, P2: {}, P3: {}, P4: {}, P5: {}, P6: {}, P7: {}, P8: {}, P9: {}}]");
    // Empties the slots first, so "Default" lands in slot 0 whatever was loaded before. The counts
    // are taken after it.
    Handler().ResetDspDetectionProfiles();
    const size_t loaded = module->Count(Cmd::DSP_DETEC_PROFILE_CONFIG);
    const size_t skip = module->Codes().size();
    Handler().SetChannelToDspProfile(Channel(0), "Default");
    for (int n = 1; n <= 7; ++n)
        Handler().SetChannelToDspProfile(Channel(n), rozozi::fstring("P%d", n));
    // P3 already sits in slot 3, so this sends only the channel's assignment and no second
    // profile.
    Handler().SetChannelToDspProfile(Channel(8), "P3");
    try {
        Handler().SetChannelToDspProfile(Channel(9), "P9");
        ADD_FAILURE() << "a ninth profile was loaded";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "D[70000] - Too many configured DSP detection profiles in this device");
    }
    try {
        // The table is still full here, yet the error names the profile: an unknown name is
        // reported ahead of the lack of a slot.
        Handler().SetChannelToDspProfile(Channel(9), "Nope");
        ADD_FAILURE() << "an unknown profile was loaded";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Invalid profile name \"Nope\" (DspProfiles - dspprofiles.yaml)");
    }
    const auto codes = CodesAfter(skip);
    // Eight new profiles cost two commands each, the profile and the assignment, and the reuse of
    // P3 costs one: 8 * 2 + 1 = 17. The two refused calls add none.
    EXPECT_EQ(codes.size(), 17u);
    EXPECT_EQ(Handler().GetProfileSlots().size(), 8u);
    EXPECT_EQ(Handler().GetProfileSlots()[2], "P2");
    const auto profiles = module->Received(Cmd::DSP_DETEC_PROFILE_CONFIG);
    ASSERT_EQ(profiles.size(), loaded + 8);
    for (uint32_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(profiles[loaded + slot].id, slot);
    const Bytes standard = BufferOf(profiles[loaded]);
    ASSERT_EQ(standard.size(), KDSPDetectionParams::Size);
    // The range runs from byte 148 to four bytes before the end and must hold exactly the u32 100,
    // so a shift in the layout fails too.
    EXPECT_EQ(Bytes(standard.begin() + 148, standard.end() - 4), (Bytes{100, 0, 0, 0}));
    const auto assigned = module->Received(Cmd::DSP_SET_CHANNEL_PROFILE);
    EXPECT_EQ(assigned.back().id, 8u);
    // The assignment's payload is the slot number as a u32, and its id is the channel.
    EXPECT_EQ(PayloadOf(assigned.back()), (Bytes{3, 0, 0, 0}));
    // After a reset the slots number from 0 again.
    Handler().ResetDspDetectionProfiles();
    // The same profile was refused while the table was full; now it loads and takes slot 0.
    Handler().SetChannelToDspProfile(Channel(9), "P9");
    ASSERT_TRUE(module->WaitFor(Cmd::DSP_DETEC_PROFILE_CONFIG, loaded + 9));
    EXPECT_EQ(module->Received(Cmd::DSP_DETEC_PROFILE_CONFIG).back().id, 0u);
}

}  // namespace
