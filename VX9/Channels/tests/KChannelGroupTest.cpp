/*
 * Checks how a device's channel groups create, replace and release their channels, and how
 * references and ids behave meanwhile. The tests build a test device, add groups to it and reach
 * channels by device-wide number; Replace then swaps a group's channels for those of another
 * signalling. Replaced channels go to the disposal thread, which frees them once their last
 * reference is dropped, so a test reads its freed counter before Replace and waits for it to grow
 * afterwards. The log, the configuration singletons and the DeviceManager pointer are shared by
 * the whole program, which is why warnings are mostly compared as differences and the pointer is
 * reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "VX9/Channels/KCASFXSChannel.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/Channels/KE1InactiveChannel.h"
#include "VX9/E1/KE1LCChannel.h"
#include "VX9/E1/KEL7Channel.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KInterconnectionChannel.h"
#include "VX9/E1/KLineSideChannel.h"
#include "VX9/Channels/KOpenCASChannel.h"
#include "VX9/Channels/KOpenCCSChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/Channels/KPlainFXSChannel.h"
#include "VX9/E1/KR2Channel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/E1/KUserR2Channel.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/KCommandParams.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/tests/KFailureOf.h"

using namespace vx9test;

namespace {

// Dereferencing the channel makes typeid give the dynamic class, not KMixerChannel. The temporary
// reference keeps the channel alive until the expression is done.
std::type_index ClassOf(KChannelTestDevice& device, uint32_t channel) {
    return typeid(*device.Ref(channel).Channel());
}

// Counts over the whole log so far, by the signalling's number. Where other tests may have logged
// the same warning, take the count before and after and use the difference.
size_t MisfitWarnings(KSignaling signaling) {
    return LogCount("vx9", "Invalid signaling [" + std::to_string(signaling) +
                               "] for channel group in this device");
}

class KChannelGroups : public KMonitorFixture {};

// The class depends on the signalling together with the device: ksigR2DTMF gives KUserR2Channel on
// a board, but an inactive channel and a warning on a module. A signalling that does not fit is no
// error to the caller; the group is still created.
TEST_F(KChannelGroups, EachSignallingGetsTheClassOfItsDevice) {
    // Board sets the device's mixer flag and Module its obx flag; Other leaves both off.
    enum Kind { Board, Module, Other };
    struct Case {
        KSignaling signaling;
        uint32_t type;
        Kind kind;
        std::type_index expected;
        // Kept apart from the expected class because KE1InactiveChannel is also the right answer
        // to ksigInactive, which brings no warning.
        bool warned;
    } cases[] = {
        {ksigInactive, 2, Board, typeid(KE1InactiveChannel), false},
        {ksigR2Digital, 2, Board, typeid(KR2Channel), false},
        {ksigContinuousEM, 2, Board, typeid(KE1InactiveChannel), true},
        {ksigPulsedEM, 2, Board, typeid(KE1InactiveChannel), true},
        {ksigR2DTMF, 2, Board, typeid(KUserR2Channel), false},
        {ksigR2DTMF, 2, Module, typeid(KE1InactiveChannel), true},
        {ksigAnalogFXO, 1, Board, typeid(KFXOChannel), false},
        {ksigAnalogFXO, 5, Other, typeid(KFXOChannel), false},
        {ksigAnalogFXO, 7, Module, typeid(KFXOChannel), false},
        {ksigAnalogFXO, 2, Board, typeid(KE1InactiveChannel), true},
        {ksigOpenCAS, 2, Board, typeid(KOpenCASChannel), false},
        {ksigOpenR2, 2, Board, typeid(KOpenR2Channel), false},
        {ksigSIP, 17, Other, typeid(KVoIPChannel), false},
        {ksigOpenCCS, 2, Board, typeid(KOpenCCSChannel), false},
        {ksigISDNUser, 2, Board, typeid(KISDNChannel), false},
        {ksigAnalogFXS, 7, Module, typeid(KPlainFXSChannel), false},
        {ksigAnalogFXS, 9, Board, typeid(KCASFXSChannel), false},
        {ksigAnalogFXS, 10, Board, typeid(KCASFXSChannel), false},
        {ksigAnalogFXS, 2, Board, typeid(KE1InactiveChannel), true},
        {ksigISDNNetwork, 2, Board, typeid(KISDNChannel), false},
        {ksigISDNPassive, 3, Board, typeid(KISDNChannel), false},
        {ksigLineSide, 2, Board, typeid(KLineSideChannel), false},
        {ksigCASEL7, 2, Board, typeid(KEL7Channel), false},
        {ksigGSM, 11, Board, typeid(KGsmChannel), false},
        {ksigE1LC, 2, Board, typeid(KE1LCChannel), false},
        {ksigISUP, 2, Board, typeid(KISUPChannel), false},
        {ksigISUPPassive, 2, Board, typeid(KISUPChannel), false},
        {ksigInterconnection, 2, Board, typeid(KInterconnectionChannel), false},
        {static_cast<KSignaling>(21), 2, Board, typeid(KE1InactiveChannel), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signalling " << c.signaling << " type " << c.type);
        KChannelTestDevice device(c.type);
        // Both flags have to be set before AddGroup, since they take part in choosing the class of
        // the channels it creates.
        device.mixer = c.kind == Board;
        device.obx = c.kind == Module;
        const size_t before = MisfitWarnings(c.signaling);
        device.AddGroup(c.signaling, 3);
        for (uint32_t n = 0; n < 3; ++n)
            EXPECT_EQ(ClassOf(device, n), c.expected) << n;
        // The warning belongs to the group: three channels that do not fit still add one line.
        EXPECT_EQ(MisfitWarnings(c.signaling) - before, c.warned ? 1u : 0u);
        // A channel created as a fallback reports ksigInactive, not the signalling that was asked
        // for.
        const KSignaling reported =
            c.expected == typeid(KE1InactiveChannel) ? ksigInactive : c.signaling;
        EXPECT_EQ(device.Ref(2)->GetSignaling(), reported);
    }
}

// The module-run R2 channel needs a module device to address its commands.
TEST_F(KChannelGroups, DigitalR2OfAModuleNeedsAModuleDevice) {
    KChannelTestDevice device(18);
    device.obx = true;
    EXPECT_THROW(device.AddGroup(ksigR2Digital, 1), KBaseException);
}

TEST_F(KChannelGroups, AnIsdnGroupOfAT1LinkLeavesItsDChannelInactive) {
    KChannelTestDevice device(7);
    device.obx = true;
    // Link 1 is declared T1 before the Replace below names it. The group starts inactive so that
    // Replace, which takes a link number, creates the ISDN channels.
    device.t1Links = {1};
    KChannelGroup* group = device.AddGroup(ksigInactive, 24);
    group->Replace(ksigISDNUser, 1);
    // Of the 24 channels 0 to 22 carry calls, and the last one, 23, is the D channel checked
    // below.
    for (uint32_t n = 0; n < 23; ++n) {
        ASSERT_EQ(ClassOf(device, n), typeid(KISDNChannel)) << n;
        EXPECT_TRUE(device.Ref(n).Get<KISDNChannel>().IsT1());
    }
    EXPECT_EQ(ClassOf(device, 23), typeid(KE1InactiveChannel));
    EXPECT_EQ(MisfitWarnings(ksigISDNUser), 0u) << "no group of this program warns for ISDN";
    // The group keeps the signalling it was given although its last channel is inactive.
    EXPECT_EQ(group->GetSignaling(), ksigISDNUser);

    // The counterpart: the same 24 channels on a link that is not T1, where channel 23 is an
    // ordinary ISDN channel.
    KChannelTestDevice e1(7);
    e1.AddGroup(ksigInactive, 24)->Replace(ksigISDNUser, 0);
    EXPECT_EQ(ClassOf(e1, 23), typeid(KISDNChannel)) << "link 0 is no T1";
    KChannelTestDevice unlinked(7);
    // Link 0 is T1 here, but AddGroup is called without a link, so the last channel is not held
    // back.
    unlinked.t1Links = {0};
    unlinked.AddGroup(ksigISDNUser, 24);
    EXPECT_EQ(ClassOf(unlinked, 23), typeid(KISDNChannel)) << "no link given, no T1 rule";
}

TEST_F(KChannelGroups, AContinuousEMGroupWarnsOnce) {
    // A serial of its own puts |D7301| into the log line, which allows the absolute count of 1
    // further down.
    KChannelTestDevice device(2, 7301);
    const size_t before = MisfitWarnings(ksigContinuousEM);
    device.AddGroup(ksigContinuousEM, 30);
    EXPECT_EQ(MisfitWarnings(ksigContinuousEM) - before, 1u);
    EXPECT_EQ(LogCount("vx9", "|D7301| Invalid signaling [2] for channel group in this device"),
              1u);
    // The channels exist and can be asked for their status; they report failure instead of being
    // absent.
    for (uint32_t n = 0; n < 30; ++n)
        EXPECT_EQ(device.Ref(n)->GetCurrentCallStatus(), kcsFail) << n;
}

TEST_F(KChannelGroups, TheDeviceMapsItsChannelsInTheOrderOfItsGroups) {
    KChannelTestDevice device;
    // A count of 0 is refused before anything is registered, so the group count stays 0 and the
    // next group gets index 0.
    EXPECT_EQ(FailureOf([&] { device.GetChannelList().AddChannels(ksigISDNUser, 0); }),
              "AddChannels needs channel count!");
    EXPECT_EQ(device.GetChannelList().GetGroupCount(), 0u);
    KChannelGroup* first = device.AddGroup(ksigISDNUser, 30);
    KChannelGroup* second = device.AddGroup(ksigSIP, 4);
    EXPECT_EQ(second->GetGroupIndex(), 1u);
    // Channel numbers run on across groups: 32 lies behind the 30 channels of the first group and
    // is number 32 - 30 = 2 in the second. The last valid number is 30 + 4 - 1 = 33.
    KChannelRef ref = device.Ref(32);
    EXPECT_EQ(ref->GetTimeSlot(), 32u);
    EXPECT_EQ(ref->GetGroup(), second);
    EXPECT_EQ(ref->GetGroupChannelNumber(), 2u);
    EXPECT_EQ(ref->GetDevice(), &device);
    EXPECT_THROW(device.Ref(34), std::out_of_range);
    // A group's index does not run over into its neighbour: the device has a channel 30, but the
    // first group ends at 29.
    EXPECT_EQ(FailureOf([&] { first->GetChannel(30); }), "Invalid channel index (dev=7300 ch=30)");
    EXPECT_THROW(first->GetChannel(30), KSingleParamException);
}

TEST_F(KChannelGroups, ReplacingWithTheSameSignallingChangesNothing) {
    KChannelTestDevice device;
    KChannelGroup* group = device.AddGroup(ksigISDNUser, 4);
    KMixerChannel* before = device.Ref(1).Channel();
    // An unchanged pending count shows that no channel was handed to the disposal thread; the
    // equal pointer alone covers just channel 1.
    const size_t pending = KDisposedChannelInstancesThread::Instance().GetPendingCount();
    group->Replace(ksigISDNUser, 0);
    EXPECT_EQ(device.Ref(1).Channel(), before);
    EXPECT_EQ(KDisposedChannelInstancesThread::Instance().GetPendingCount(), pending);
}

TEST_F(KChannelGroups, AReplacedChannelLivesAsLongAsItsReferences) {
    KChannelTestDevice device;
    KChannelGroup* group = device.AddGroup(ksigISDNUser, 4);
    // An arbitrary address that is compared but not dereferenced here. It serves to recognise the
    // handler after the replacement.
    KDspHandler* handler = reinterpret_cast<KDspHandler*>(0x1000);
    device.Ref(2)->DspHandlers().Set(KDspFeatures::Tdd, handler);
    // Taken from the old channel but bound to its place in the group, so it leads to the new
    // channel once Replace is done.
    const KChannelId id(device.Ref(2));
    auto& disposal = KDisposedChannelInstancesThread::Instance();

    // Another thread holds channel 2 across the replacement and works on it
    // afterwards: freed too early, the sanitizer reports the use.
    std::promise<void> holding, replaced;
    // Fetched before the thread starts, which then merely waits on it. The two promises fix the
    // order: reference taken, group replaced, old channel used.
    std::future<void> replacedDone = replaced.get_future();
    KMixerChannel* old = nullptr;
    std::string copyFailure;
    std::thread holder([&] {
        KChannelRef ref = device.Ref(2);
        old = ref.Channel();
        holding.set_value();
        replacedDone.wait();
        EXPECT_EQ(ref->GetSignaling(), ksigISDNUser);
        EXPECT_EQ(ref->GetTimeSlot(), 2u);
        // A disposed channel can still be used through an existing reference, but no further
        // reference can be made from it. The text is kept and compared after the join.
        copyFailure = FailureOf([&] { KChannelRef copy(ref); });
    });
    // Without this wait Replace could run first, and the thread would get the new channel.
    holding.get_future().wait();
    // Read before Replace, because the three channels nobody holds may be freed as soon as it
    // runs.
    const uint64_t freed = disposal.GetFreedCount();
    group->Replace(ksigSIP, 0);
    replaced.set_value();
    // The thread's reference ends with it, and only then can the fourth old channel be freed.
    holder.join();

    EXPECT_EQ(copyFailure, "Cannot allocate a disposed channel reference");
    // More than freed + 3 means at least four, the size of the group.
    EXPECT_TRUE(disposal.WaitFreedMoreThan(freed + 3, 5000)) << "all four old channels go";
    KChannelRef now = id.Ref();
    // A reliable comparison although the old channel may be gone by now: the new one was created
    // while the thread still held the old, so it cannot have got the same address.
    EXPECT_NE(now.Channel(), old);
    EXPECT_EQ(now->GetSignaling(), ksigSIP);
    EXPECT_EQ(now->GetTimeSlot(), 2u) << "the new channel takes over the old one's place";
    // The DSP handlers move to the new channel along with the time slot, even though its class is
    // a different one.
    EXPECT_EQ(now->DspHandlers().Get(KDspFeatures::Tdd), handler);
    EXPECT_EQ(id->GetSignaling(), ksigSIP);
}

TEST_F(KChannelGroups, LookupsDuringReplacementsReachLiveChannels) {
    constexpr uint32_t kCount = 8;
    constexpr int kReplacements = 20;
    KChannelTestDevice device;
    KChannelGroup* group = device.AddGroup(ksigISDNUser, kCount);
    auto& disposal = KDisposedChannelInstancesThread::Instance();
    const uint64_t freed = disposal.GetFreedCount();
    std::atomic<bool> done{false};
    std::atomic<int> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // Each reader begins at its own channel and goes round all eight, so the four are
            // spread over the group while it is being replaced.
            for (uint32_t n = static_cast<uint32_t>(t); !done; n = (n + 1) % kCount) {
                KChannelRef ref = group->GetChannel(n);
                const KSignaling signaling = ref->GetSignaling();
                // Either signalling is right, as the replacement may fall before or after the
                // lookup. The time slot must be the same in both cases.
                EXPECT_TRUE(signaling == ksigISDNUser || signaling == ksigSIP) << signaling;
                EXPECT_EQ(ref->GetTimeSlot(), n);
                ++lookups;
            }
        });
    for (int r = 0; r < kReplacements; ++r) {
        // Every replacement meets lookups under way.
        for (const int seen = lookups; lookups < seen + 50;)
            std::this_thread::yield();
        // Round 0 goes from ISDN to SIP and the rounds then alternate, so every call is a real
        // change; a repeated signalling would replace nothing.
        group->Replace(r % 2 ? ksigISDNUser : ksigSIP, 0);
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    // 8 channels times 20 rounds make 160 old channels, hence more than freed + 159. The readers
    // are joined first, since a reference still held would keep its channel from being freed.
    EXPECT_TRUE(disposal.WaitFreedMoreThan(freed + kCount * kReplacements - 1, 5000));
}

TEST_F(KChannelGroups, TheLastDropOfAReplacedChannelFreesIt) {
    KChannelTestDevice device;
    KChannelGroup* group = device.AddGroup(ksigISDNUser, 1);
    auto& disposal = KDisposedChannelInstancesThread::Instance();
    // On the heap so that the reference can be dropped at a chosen moment instead of at the end of
    // the scope.
    auto held = std::make_unique<KChannelRef>(device.Ref(0));
    KChannelInstance* instance = held->GetInstance();
    const uint64_t freed = disposal.GetFreedCount();
    group->Replace(ksigGSM, 0);
    // Disposed and freed are two stages: Replace marks the instance at once, and the count of 1
    // left is the reference held here.
    EXPECT_TRUE(instance->IsDisposed());
    EXPECT_EQ(instance->GetRefCount(), 1);
    // The raw instance pointer must not be used from here on, since the disposal thread may free
    // it at any time.
    held.reset();
    EXPECT_TRUE(disposal.WaitFreedMoreThan(freed, 5000));
}

TEST_F(KChannelGroups, IdsNameTheTimeslot) {
    KChannelTestDevice device;
    device.AddGroup(ksigSIP, 2);
    KChannelGroup* group = device.AddGroup(ksigISDNUser, 3);
    KChannelRef ref = device.Ref(3);
    const KChannelId byRef(ref), byChannel(ref.Channel());
    EXPECT_EQ(byRef, byChannel);
    EXPECT_EQ(byRef.GetGroup(), group);
    // Device channel 3 follows the two channels of the first group, so its index in the second is
    // 3 - 2 = 1.
    EXPECT_EQ(byRef.GetIndex(), 1u);
    EXPECT_FALSE(byRef == KChannelId(device.Ref(4)));
    // The cast selects the constructor taking a channel pointer. A null channel gives an empty id
    // without an error, while resolving an uninitialized id throws, as the next check shows.
    EXPECT_TRUE(KChannelId(static_cast<KMixerChannel*>(nullptr)).IsEmpty());
    EXPECT_EQ(FailureOf([] { KChannelId().Ref(); }), "KChannelId not initialized!");
}


TEST_F(KChannelGroups, IdsOfADeviceChannelNumber) {
    KChannelTestDevice device;
    device.AddGroup(ksigSIP, 2);
    device.AddGroup(ksigISDNUser, 3);
    vx9test::KOneDeviceManager manager(device);
    // The global points to a local object. The checks below are non-fatal, so the reset at the end
    // is reached even when one of them fails; a fatal assertion would leave the pointer dangling.
    DeviceManager = &manager;
    // The device can be named by 0 or by its serial 7300. An unknown device and a channel past the
    // last, 4, fail with different exceptions.
    EXPECT_EQ(KChannelId(0, 4), KChannelId(device.Ref(4)));
    EXPECT_EQ(KChannelId(7300, 1), KChannelId(device.Ref(1)));
    EXPECT_THROW(KChannelId(7301, 1), KSingleParamException);
    EXPECT_THROW(KChannelId(0, 5), std::out_of_range);
    DeviceManager = nullptr;
}

TEST_F(KChannelGroups, AGroupsProfileComesFromTheDevicesDocument) {
    using rozozi::test::KTestEnvironment;
    const std::string folder = KTestEnvironment::Get().WorkDir() + "/config/";
    KTestEnvironment::WriteFile(folder + "profiles.yaml",
                                "ChannelGroupProfiles:\n- Phones: {Type: FXS}\n");
    KTestEnvironment::WriteFile(folder + "system.yaml", "System: {}\n");
    KTestEnvironment::WriteFile(folder + "devices.yaml",
                                "Devices:\n- 7310: {Type: QFXS300, ChannelGroups: [{0-7: "
                                "{Type: FXS, Profile: Phones}}]}\n");
    // Another test of the program may have read other profiles already.
    config::KConfig<config::KChannelGroupProfiles>::instance(true);
    config::KConfig<config::DeviceConfigs>::instance(true);
    // Type and serial belong together with the document above: 7310 is the key under which the
    // groups are looked up.
    KChannelTestDevice device(9, 7310);
    KChannelGroup* phones = device.AddGroup(ksigAnalogFXS, 8);
    // The document describes one group, channels 0 to 7. This second group can be created all the
    // same, and fails when it asks for its configuration.
    KChannelGroup* extra = device.AddGroup(ksigAnalogFXS, 2);
    EXPECT_EQ(phones->GetConfig().GetSignaling(), ksigAnalogFXS);
    EXPECT_NE(FailureOf([&] { extra->GetConfig(); }), "") << "the lookup's own error";
}

TEST_F(KChannelGroups, ConversionsOfAnotherClassThrow) {
    KChannelTestDevice device;
    device.AddGroup(ksigISDNUser, 4);
    KChannelRef ref = device.Ref(3);
    EXPECT_NO_THROW(ref.Get<KE1Channel>());
    EXPECT_EQ(FailureOf([&] { ref.Get<KVoIPChannel>(); }),
              "Invalid channel conversion to sign 10 (dev=7300 ch=3)");
    // Constructing a typed reference to the wrong class does not throw; the error comes at the
    // first use through the arrow. Get, in contrast, checks at once.
    KTChannelRef<KVoIPChannel> typed(ref);
    EXPECT_EQ(FailureOf([&] { typed->GetTech(); }), "Invalid channel conversion to KVoIPChannel.");
    KTChannelRef<KISDNChannel> isdn(ref);
    EXPECT_EQ(isdn->GetTech(), "E1");
}

// An inactive channel refuses by throwing, not by a result code, and does so before the null
// parameters matter.
TEST_F(KChannelGroups, InactiveChannelsRefuseCalls) {
    KChannelTestDevice device;
    device.AddGroup(ksigInactive, 1);
    KChannelRef ref = device.Ref(0);
    EXPECT_EQ(FailureOf([&] { ref->MakeCall(nullptr); }), "Function MakeCall not implemented");
    EXPECT_EQ(FailureOf([&] { ref->Connect(nullptr); }), "Function Connect not implemented");
    EXPECT_EQ(FailureOf([&] { ref->Disconnect(nullptr); }), "Function Disconnect not implemented");
    EXPECT_EQ(ref->GetLogger(), &KChannel::GenericCCLogger);
}

}  // namespace
