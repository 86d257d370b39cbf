// The whole ISDN stack (LAPD, Q.931 data-link control, call control) driven
// by one input on virtual time, as the main library drives it: frames in
// through the physical-data entry, the user's requests, link events and the
// passing of time. The first byte chooses the side (user, network, passive);
// then each step is one operation byte and its operands. Every frame the
// stack sends is confirmed as the boards do; whatever it reports is taken
// and dropped. The stack starts no thread of its own: the records it queues
// run in this thread after each step, so that an input runs alike each time
// and leaves no work behind it (only its timers keep their thread, on the
// virtual clock). A read or write outside what the stack was given is a
// sanitizer report.
//
// Each input ends with nothing of it left for the next: the records queued
// are served until the stack is still, the user's channel map forgets the
// dropped calls, and the log manager's reload link goes to a log server that
// never speaks (FuzzQuietLogServer.h) instead of a thread that tries to
// reach one every few seconds while inputs run. Either left allocations of
// one input to be freed in the next, and libFuzzer turned its leak check
// after each input off.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "FuzzQuietLogServer.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/tests/KIsdnHarness.h"
#include "KIsdn/tests/KQ931Script.h"
#include "KIsdn/System/KIsdnThread.h"
#include "ROzozi/TimerManager.h"
#include "FuzzOldLogs.h"
#include "ROzozi/tests/KTestClock.h"

namespace {

using isdntest::KIsdnApi;
using isdntest::KIsdnHarness;

constexpr int kNai = 0;
constexpr unsigned int kMaxSteps = 64;
constexpr unsigned int kPatienceMs = 10000;
// Far more than the frames an input's steps can make the stack send.
constexpr unsigned int kMaxSettleRounds = 4096;

// One stack for the whole process: it starts once and is taken down at exit
// while virtual time moves on, since its timers' thread sleeps on that clock.
struct Stack {
    KTestClock clock;
    KIsdnHarness isdn{KIsdnApi::Linked()};
    std::vector<int32_t> calls;  // the call ids seen or made, requests go to them
    std::vector<int32_t> held;   // every call id of the input, handed back at its end
};
Stack* gStack = nullptr;

[[noreturn]] void Fail(const char* why) {
    fprintf(stderr, "fuzz_isdn_stack: %s\n", why);
    abort();
}

void TakeDown() {
    std::atomic<bool> stopped{false};
    std::thread ticker([&] {
        while (!stopped) {
            gStack->clock.Advance(TimerManager::PassPeriodMs);
            gStack->clock.AwaitWaiters(gStack->clock.Waiters() + 1, 10);
        }
    });
    gStack->isdn.Stop();
    stopped = true;
    ticker.join();
}

Stack& TheStack() {
    if (!gStack) {
        fuzz::KQuietLogServerLink::Install();
        IsdnThread_setOwnThread(false);
        gStack = new Stack;
        if (gStack->isdn.Start() != 1)
            Fail("the stack did not start");
        atexit(&TakeDown);
    }
    return *gStack;
}

// What the stack sent is confirmed, what it reported is dropped; call ids
// of incoming calls are kept for the requests. The records queued are
// served until the stack is still: a confirmation queues a record, which
// may send the next frame, and one left queued at an input's end was
// served (and freed) in the next input.
void Settle(Stack& stack) {
    for (unsigned int round = 0; round < kMaxSettleRounds; ++round) {
        IsdnThread_serveQueued();
        bool confirmed = false;
        while (stack.isdn.frames.Wait(0)) {
            stack.isdn.ConfirmFrame(kNai);
            confirmed = true;
        }
        if (!confirmed)
            break;
    }
    while (auto indication = stack.isdn.indications.Wait(0))
        if (indication->type == Q931_SETUP_IND) {
            stack.held.push_back(indication->callId);
            if (stack.calls.size() < 16)
                stack.calls.push_back(indication->callId);
        }
    while (stack.isdn.management.Wait(0)) {
    }
    while (stack.isdn.activateRequests.Wait(0)) {
    }
}

int32_t CallOf(Stack& stack, uint8_t pick) {
    if (stack.calls.empty() || pick % 4 == 0) {
        const int32_t callId = stack.isdn.api.CreateCall(kNai);
        if (callId >= 0)
            stack.held.push_back(callId);
        if (callId >= 0 && stack.calls.size() < 16)
            stack.calls.push_back(callId);
        return callId;
    }
    return stack.calls[pick % stack.calls.size()];
}

// The user's requests that carry no pointers beyond what they own.
Q931ServerMsg* NewRequest(uint8_t pick, uint8_t cause) {
    switch (pick % 8) {
        case 0:
            return isdntest::NewSetup("1234", 0x21, "5678", 0x11);
        case 1:
            return new Q931InfoReq;
        case 2:
            return new Q931CallProcReq;
        case 3:
            return new Q931AlertingReq;
        case 4:
            return new Q931SetupResp;
        case 5: {
            auto* request = new Q931DiscReq;
            request->cause = new Q931Cause(cause & 0x7F);
            return request;
        }
        case 6:
            return new Q931RelReq;
        default:
            return new Q931StatusEnqReq;
    }
}

void Step(Stack& stack, fuzz::FuzzInput& input, bool network, uint32_t& ns) {
    const uint8_t peerCommand = network ? 0x00 : 0x02;  // the far end's C/R for commands
    switch (input.Byte() % 6) {
        case 0: {  // any frame
            const std::vector<uint8_t> frame = input.Bytes(input.Byte() % 64);
            stack.isdn.FeedFrame(kNai, frame, input.Byte() & 1);
            break;
        }
        case 1: {  // an I frame carrying a Q.931 message
            const uint8_t nr = input.Byte() & 0x7F;
            std::vector<uint8_t> frame = {peerCommand, 0x01, static_cast<uint8_t>(ns++ % 128 << 1),
                                          static_cast<uint8_t>(nr << 1)};
            const std::vector<uint8_t> message = input.Bytes(input.Byte());
            frame.insert(frame.end(), message.begin(), message.end());
            stack.isdn.FeedFrame(kNai, frame, input.Byte() & 1);
            break;
        }
        case 2: {  // establishment: SABME, UA, DISC or DM
            static const uint8_t kControls[] = {0x7F, 0x73, 0x53, 0x1F};
            const uint8_t which = input.Byte() % 4;
            const bool command = which == 0 || which == 2;
            stack.isdn.FeedFrame(
                kNai, {static_cast<uint8_t>(command ? peerCommand : peerCommand ^ 0x02), 0x01,
                       kControls[which]});
            break;
        }
        case 3: {  // a request of the user
            const uint8_t pick = input.Byte();
            const int32_t callId = CallOf(stack, input.Byte());
            Q931ServerMsg* request = NewRequest(pick, input.Byte());
            if (callId < 0) {
                delete request;
                break;
            }
            stack.isdn.Request(request, callId, kNai);
            break;
        }
        case 4: {  // the physical link and the boards' confirmations
            const uint8_t event = input.Byte() % 3;
            if (event == 0)
                stack.isdn.api.LinkActivateInd(kNai);
            else if (event == 1)
                stack.isdn.api.LinkDeactivateInd(kNai);
            else
                stack.isdn.ConfirmFrame(kNai, false);
            break;
        }
        default: {  // time passes, up to about a minute
            const uint64_t ms = uint64_t{input.Byte()} * 250;
            // No time passing (an input's end reads as 0) makes no pass to
            // wait for.
            if (ms == 0) break;
            const uint64_t before = TimerManager::CompletedPasses();
            stack.clock.Advance(ms);
            if (!TimerManager::WaitForPassAfter(before, kPatienceMs))
                Fail("no timer pass at the new time");
            break;
        }
    }
    Settle(stack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stack& stack = TheStack();
    fuzz::FuzzInput input(data, size);
    static const int kVariants[] = {ivUser, ivNetwork, ivPassive};
    const int variant = kVariants[input.Byte() % 3];
    ISDNInterfaceConfig config;
    config.RestartProcedureOnLinkEstablish = input.Byte() % 4;
    stack.calls.clear();
    // Configured as the main library does; a link already enabled with the
    // same variant stays enabled, another variant disables it first.
    stack.isdn.api.SetConfig(kNai, &config);
    if (stack.isdn.api.LinkConfigure(kNai, 0, 0, variant) != 1)
        Fail("the link was not configured");
    stack.isdn.api.LinkEnabledInd(kNai);
    stack.isdn.api.LinkActivateInd(kNai);
    Settle(stack);
    uint32_t ns = 0;
    for (unsigned int step = 0; step < kMaxSteps && input.Left() > 0; ++step)
        Step(stack, input, variant == ivNetwork, ns);
    // The link goes down and is configured anew between inputs, which drops
    // its calls, and is enabled again, which resets its data link's state
    // and timer; the calls the user made and never used are handed back.
    // Each input starts afresh then, with nothing of the last.
    stack.isdn.api.LinkDeactivateInd(kNai);
    Settle(stack);
    stack.isdn.api.LinkConfigure(kNai, 0, 0, variant == ivUser ? ivNetwork : ivUser);
    Settle(stack);
    stack.isdn.api.LinkEnabledInd(kNai);
    for (const int32_t callId : stack.held)
        Q931Mgr_releaseCallId(callId);
    stack.held.clear();
    Settle(stack);
    // The dropped calls' B channels, which the user's map would keep.
    stack.isdn.channels.clear();
    fuzz::KeepOldLogsInTheirRoom();
    return 0;
}
