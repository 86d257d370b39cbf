/*
 * Runs the process-wide SIP DTMF handler against real test channels and checks the outcome, the
 * timer flag and the reference count after each way out. SendFailure turns the exception into
 * text, so success and refusal are compared in the same manner. The last tests cover the inherited
 * refusals and the creation of the single handler under two threads.
 */
#include "VX9/Handlers/KSipDtmfHandler.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "VX9/Channels/KChannelInstance.h"
#include "VX9/tests/KTestChannels.h"

using namespace vx9test;

namespace {

// Gives the exception text, or an empty string when the digit was sent. timer is passed on by
// reference, so the test sees its value even after a throw; exceptions of other types go through
// to the test.
std::string SendFailure(const KChannelRef& channel, bool& timer) {
    try {
        KSipDtmfHandler::GetInstance()->SendDtmf(channel, '5', timer);
    } catch (const KChannelRefException& e) {
        return e.what();
    }
    return "";
}

TEST(KSipDtmfHandler, SendsOnAVoIPChannelAndAsksForTheCallersTimer) {
    KChannelTestDevice device(17);
    device.AddGroup(ksigSIP, 2);
    KChannelRef ref = device.Ref(1);
    bool timer = false;
    EXPECT_EQ(SendFailure(ref, timer), "");
    EXPECT_TRUE(timer);
    // The handler counts the channel for the time of the send; 1 shows that just the test's own
    // reference is left.
    EXPECT_EQ(ref.GetInstance()->GetRefCount(), 1);
}

TEST(KSipDtmfHandler, RefusesAChannelOfAnotherClassWithTheTimerFlagSet) {
    KChannelTestDevice device;
    device.AddGroup(ksigISDNUser, 2);
    KChannelRef ref = device.Ref(0);
    bool timer = false;
    EXPECT_EQ(SendFailure(ref, timer), "Invalid channel conversion to KVoIPChannel.");
    EXPECT_TRUE(timer);
    EXPECT_EQ(ref.GetInstance()->GetRefCount(), 1) << "the handler's own reference is dropped";
}

TEST(KSipDtmfHandler, RefusesAReplacedChannel) {
    KChannelTestDevice device(17);
    KChannelGroup* group = device.AddGroup(ksigSIP, 1);
    KChannelRef old = device.Ref(0);
    // Replacing the group's channels disposes the one that old still refers to. The failure then
    // comes from copying the reference inside SendDtmf, before the cast to a VoIP channel is
    // tried.
    group->Replace(ksigInactive, KChannelGroup::NoLink);
    bool timer = false;
    EXPECT_EQ(SendFailure(old, timer), "Cannot allocate a disposed channel reference");
    EXPECT_TRUE(timer);
    EXPECT_EQ(old.GetInstance()->GetRefCount(), 1);
}

TEST(KSipDtmfHandler, RefusesEveryOtherOperation) {
    KChannelTestDevice device(17);
    device.AddGroup(ksigSIP, 1);
    EXPECT_THROW(KSipDtmfHandler::GetInstance()->SendDtmfBuffer(device.Ref(0), "12", 2),
                 KNotImplementedException);
    EXPECT_THROW(KSipDtmfHandler::GetInstance()->StartLink(0), KNotImplementedException);
}

// Both threads wait on the same shared future, so their first calls come close together. The
// function-local static is initialised once even then, and both must get the same pointer.
TEST(KSipDtmfHandler, ConcurrentFirstCallsShareOneHandler) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto take = [start] {
        start.wait();
        return KSipDtmfHandler::GetInstance();
    };
    auto first = std::async(std::launch::async, take);
    auto second = std::async(std::launch::async, take);
    go.set_value();
    KSipDtmfHandler* a = first.get();
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, second.get());
}

}  // namespace
