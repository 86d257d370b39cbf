#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "KCommTestSupport.h"
#include "KTestClock.h"
#include "ROzozi/KCommChannelKeepAlive.h"
#include "ROzozi/KCommErrors.h"
#include "ROzozi/KHostSystem.h"

using namespace rozozi::test;
using comm::KEnvelope;
using rozozi::kstring;

namespace {

KEnvelope Answer(uint16_t code, uint32_t group, uint32_t id, const kstring* text = nullptr) {
    return text ? KEnvelope(1, code, group, id, *text) : KEnvelope(1, code, group, id);
}

}  // namespace

TEST(KCommChannel, PeerKeepAliveIsAnsweredAndNeverReachesTheOwner) {
    KChannelEnd end;
    end.StartLoop();
    KEnvelope probe(1, 10, 0, 0);
    probe.packetId = 0x0102;
    probe.sync = true;
    WriteEnvelope(end.peer, probe);
    KEnvelope answer;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadEnvelope(end.peer, answer, &raw));
    ASSERT_EQ(raw.size(), 17u);
    // Everything but the answer's own packet id: module 1 without the sync
    // bit, SYNC_RESPONSE, result 0, the probe's packet id, no payload.
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 2, raw.end()),
              (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00}));
    WriteEnvelope(end.peer, KEnvelope(7, 1, 2, 3));
    ASSERT_TRUE(end.WaitDelivered(1));
    auto delivered = end.Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].module, 7);
}

// A receive loop that keeps one envelope for every message: the answer it
// gave to one request must not make the channel take the next probe for
// answered already.
TEST(KCommChannel, ReusedEnvelopeStillAnswersTheNextKeepAlive) {
    KChannelEnd end;
    KEnvelope request(7, 1, 2, 3);
    request.packetId = 0x0201;
    request.sync = true;
    KEnvelope probe(1, 10, 0, 0);
    probe.packetId = 0x0202;
    probe.sync = true;
    WriteEnvelope(end.peer, request);
    WriteEnvelope(end.peer, probe);
    WriteEnvelope(end.peer, KEnvelope(7, 4, 5, 6));
    KEnvelope envelope;
    ASSERT_TRUE(end.channel.Receive(envelope));
    rozozi::KEmptyData none;
    end.channel.SyncResponse(envelope, 0, none);
    ASSERT_TRUE(end.channel.Receive(envelope));
    EXPECT_EQ(envelope.code, 4);
    for (uint32_t answered : {0x0201u, 0x0202u}) {
        KEnvelope answer;
        ASSERT_TRUE(ReadEnvelope(end.peer, answer));
        EXPECT_TRUE(answer.IsComm(comm::kcmSyncResponse));
        EXPECT_EQ(answer.id & 0xFFFF, answered);
    }
}

TEST(KCommChannel, AnswersOfTheOutstandingRequestReachTheRequester) {
    struct Case {
        uint16_t code;
        uint32_t group;
        kstring payload;
        int result;
        kstring thrown;
    } cases[] = {
        {3, 7, "done", 7, ""},
        {5, 99, "busy password=abc", 0,
         "Remote error [busy password=***] sent [ENV(p%d,m5,c2,g1,i4 sz=0)]"},
    };
    for (const auto& c : cases) {
        KChannelEnd end;
        end.StartLoop();
        KEnvelope request(5, 2, 1, 4);
        auto asked = std::async(std::launch::async, [&] {
            rozozi::kstring result;
            const int r = end.channel.SyncMessage(request, result);
            return std::make_pair(r, result);
        });
        KEnvelope seen;
        ASSERT_TRUE(ReadEnvelope(end.peer, seen));
        EXPECT_TRUE(seen.sync);
        EXPECT_EQ(seen.packetId, request.packetId);
        WriteEnvelope(end.peer, Answer(c.code, c.group, request.packetId, &c.payload));
        if (c.thrown.empty()) {
            auto [r, text] = asked.get();
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(text, c.payload);
        } else {
            try {
                asked.get();
                ADD_FAILURE() << "no exception for code " << c.code;
            } catch (const comm::KCommClientException& e) {
                EXPECT_EQ(kstring(e.what()),
                          rozozi::fstring(c.thrown.c_str(), int(request.packetId)));
            }
        }
        EXPECT_TRUE(end.Delivered().empty());
    }
}

TEST(KCommChannel, UnansweredRequestTimesOutAndItsLateAnswerIsDropped) {
    KChannelEnd end;
    end.channel.SetSyncWaitMs(50);
    end.StartLoop();
    KEnvelope first(5, 2, 0, 0);
    rozozi::KEmptyData none;
    try {
        end.channel.SyncMessage(first, none);
        ADD_FAILURE() << "no time-out";
    } catch (const comm::KCommClientException& e) {
        EXPECT_EQ(
            kstring(e.what()),
            rozozi::fstring("Sync message ENV(p%d,m5,c2,g0,i0 sz=0) timeout", int(first.packetId)));
    }
    KEnvelope seen;
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    WriteEnvelope(end.peer, Answer(3, 1, first.packetId));

    end.channel.SetSyncWaitMs(5000);
    KEnvelope second(5, 3, 0, 0);
    auto asked =
        std::async(std::launch::async, [&] { return end.channel.SyncMessage(second, none); });
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    WriteEnvelope(end.peer, Answer(3, 5, second.packetId));
    EXPECT_EQ(asked.get(), 5);
    EXPECT_EQ(
        LinesWith("commtest", rozozi::fstring("received %u packet=", unsigned(first.packetId))),
        1u);
    EXPECT_EQ(LinesWith("commtest", "Response dropped! Expected"), 1u);
}

// Packet ids are 16 bits and wrap; the request that draws id 0 is answered
// like any other, so a long-lived connection never stalls on it.
TEST(KCommChannel, RequestsAcrossThePacketIdWrapAllAnswer) {
    constexpr uint32_t kRequests = 200000;
    // Trace lines off: the wait is on the answers, not on formatting.
    KLogger quiet(klsDQ7, 0, "COMMTEST", "commtest");
    KChannelEnd end(quiet);
    end.channel.SetSyncWaitMs(5000);
    end.StartLoop();
    const size_t droppedBefore = LinesWith("commtest", "Response dropped!");
    unsigned zeroIds = 0;
    std::thread peer([&] {
        KEnvelope seen;
        for (uint32_t n = 0; n < kRequests && ReadEnvelope(end.peer, seen); ++n) {
            zeroIds += seen.packetId == 0;
            WriteEnvelope(end.peer, Answer(comm::kcmSyncResponse, seen.group, seen.packetId));
        }
    });
    // Near the wrap, every other envelope made here is skipped, so that the
    // request itself draws id 0 on each pass.
    const auto driveToZero = [] {
        KEnvelope probe;
        while (probe.packetId > 0xFFFF - 1000 && probe.packetId != 0xFFFF)
            probe = KEnvelope();
    };
    rozozi::KEmptyData none;
    uint32_t answered = 0;
    try {
        for (uint32_t n = 0; n < kRequests; ++n) {
            driveToZero();
            KEnvelope request(5, 2, n, 0);
            if (end.channel.SyncMessage(request, none) != int(n))
                break;
            ++answered;
        }
    } catch (const comm::KCommClientException& e) {
        ADD_FAILURE() << "request " << answered << ": " << e.what();
    }
    shutdown(end.peer, SHUT_RD);
    peer.join();
    EXPECT_EQ(answered, kRequests);
    EXPECT_GE(zeroIds, 3u);
    EXPECT_EQ(LinesWith("commtest", "Response dropped!"), droppedBefore);
}

TEST(KCommChannel, RequestWithoutTransportFailsAtOnce) {
    KLogger logger(klsDQ7, -1, "COMMTEST", "commtest");
    comm::KCommChannel channel(logger);
    channel.SignTermination();
    KEnvelope request(5, 2, 0, 0);
    rozozi::KEmptyData none;
    EXPECT_EQ(channel.SyncMessage(request, none), 13);
    EXPECT_THROW(channel.Send(request), comm::KCommException);
}

TEST(KCommChannel, TerminateWakesTheWaitingRequester) {
    KChannelEnd end;
    // The request's own wait outlasts this test's: only the termination
    // can end it in time, and it fails as unanswered, not as timed out.
    constexpr auto kPatience = std::chrono::seconds(10);
    end.channel.SetSyncWaitMs(60000);
    end.StartLoop();
    KEnvelope request(5, 2, 0, 0);
    rozozi::KEmptyData none;
    auto asked =
        std::async(std::launch::async, [&] { return end.channel.SyncMessage(request, none); });
    KEnvelope seen;
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    end.channel.Terminate(true);
    ASSERT_EQ(asked.wait_for(kPatience), std::future_status::ready) << "the requester still waits";
    try {
        asked.get();
        ADD_FAILURE() << "the request did not fail";
    } catch (const comm::KCommClientException& e) {
        EXPECT_EQ(kstring(e.what()).rfind("Packet sync fail - expected ", 0), 0u) << e.what();
    }
}

// Requests of two threads go out one at a time; each requester gets the
// answer to its own request, whichever asked first.
TEST(KCommChannel, TwoRequestersGetTheirOwnAnswers) {
    KChannelEnd end;
    end.StartLoop();
    KEnvelope first(5, 21, 0, 0), second(5, 22, 0, 0);
    rozozi::KEmptyData none;
    auto one = std::async(std::launch::async, [&] { return end.channel.SyncMessage(first, none); });
    auto two = std::async(std::launch::async, [&] { return end.channel.SyncMessage(second, none); });
    for (int i = 0; i < 2; ++i) {
        KEnvelope seen;
        ASSERT_TRUE(ReadEnvelope(end.peer, seen));
        // The answer's group names the request it answers.
        WriteEnvelope(end.peer, Answer(3, seen.code, seen.packetId));
    }
    EXPECT_EQ(one.get(), 21);
    EXPECT_EQ(two.get(), 22);
    EXPECT_EQ(LinesWith("commtest", "Response dropped!"), 0u);
}

TEST(KCommChannel, SyncAnswersGoOutOncePerSyncRequest) {
    KChannelEnd end;
    KEnvelope async(5, 1, 0, 0);
    rozozi::KEmptyData none;
    end.channel.SyncResponse(async, 0, none);
    KEnvelope request(5, 1, 0, 0);
    request.sync = true;
    end.channel.SyncResponse(request, 4, none);
    end.channel.SyncFailResponse(request, "late", 2);
    end.channel.SyncResponse(request, 4, none);
    end.channel.Send(KEnvelope(9, 9, 9, 9));
    KEnvelope seen;
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    EXPECT_TRUE(seen.IsComm(3));
    EXPECT_EQ(seen.group, 4u);
    EXPECT_EQ(seen.id, request.packetId);
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    EXPECT_EQ(seen.module, 9);
    EXPECT_EQ(LinesWith("commtest", "Trying to send a sync response to an async envelope [ENV(p"),
              1u);
    EXPECT_EQ(LinesWith("commtest", "Fail on envelope already answered [ENV(p"), 1u);
    EXPECT_EQ(LinesWith("commtest", "| Envelope already answered [ENV(p"), 1u);
}

TEST(KCommChannel, HandShakeSendsTheHelloAndNumbersTheConnection) {
    KChannelEnd end;
    // The numbering is the process's: earlier cases, and earlier rounds of a
    // repeated run, have drawn numbers already.
    unsigned drawn = 0;
    ASSERT_EQ(sscanf(comm::KCommChannel::GetNextId().c_str(), "[%u]", &drawn), 1);
    const kstring numbered = rozozi::fstring("VX9-0[%u]", drawn + 1);
    comm::KHelloMsg hello(comm::KHelloMsg::VX9, 3, 4, 5);
    kstring remoteId;
    auto shaken = std::async(std::launch::async, [&] { end.channel.HandShake(hello, remoteId); });
    KEnvelope seen;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadEnvelope(end.peer, seen, &raw));
    ASSERT_EQ(raw.size(), 33u);
    EXPECT_EQ(
        std::vector<uint8_t>(raw.begin() + 2, raw.end()),
        (std::vector<uint8_t>{0x01, 0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x10, 0x00, 0x00, 0x00, 0x20, 0x39, 0x58, 0x56, 0x03, 0x00, 0x00,
                              0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
    kstring identification("VX9-0");
    WriteEnvelope(end.peer, KEnvelope(1, 4, 0xFFFFFFFF, 0xFFFFFFFF, identification));
    shaken.get();
    EXPECT_EQ(remoteId, numbered);
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    EXPECT_TRUE(seen.IsComm(4));
    kstring told;
    seen.GetPayload(told);
    EXPECT_EQ(told, numbered);
    EXPECT_EQ(comm::KCommChannel::GetNextId(), rozozi::fstring("[%u]", drawn + 2));
    end.channel.GetLogger().context.clear();
}

TEST(KCommChannel, HandShakeClosesASilentClientAfterItsWait) {
    KChannelEnd end;
    end.channel.SetHandshakeWaitMs(50);
    comm::KHelloMsg hello(comm::KHelloMsg::VX9, 3, 4, 5);
    kstring remoteId;
    auto shaken = std::async(std::launch::async, [&] { end.channel.HandShake(hello, remoteId); });
    KEnvelope seen;
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    // Without the wait the handshake never ends: the peer stays open.
    ASSERT_EQ(shaken.wait_for(5s), std::future_status::ready);
    EXPECT_THROW(shaken.get(), comm::KCommException);
    EXPECT_EQ(LinesWith("commtest", "Client sent no identification in 50 ms, closing the connection"), 1u);
}

TEST(KCommChannel, HandShakeRefusesAnythingButAnIdentification) {
    KChannelEnd end;
    comm::KHelloMsg hello(comm::KHelloMsg::VX9, 3, 4, 5);
    kstring remoteId;
    auto shaken = std::async(std::launch::async, [&] { end.channel.HandShake(hello, remoteId); });
    KEnvelope seen;
    ASSERT_TRUE(ReadEnvelope(end.peer, seen));
    KEnvelope wrong(1, 6, 0xFFFFFFFF, 0xFFFFFFFF);
    WriteEnvelope(end.peer, wrong);
    try {
        shaken.get();
        ADD_FAILURE() << "accepted";
    } catch (const comm::KCommException& e) {
        EXPECT_EQ(kstring(e.what()),
                  rozozi::fstring("Invalid remote id [ENV(p%d,m1,c6,g-1,i-1 sz=0)]",
                                  int(wrong.packetId)));
    }
}

TEST(KCommChannelKeepAlive, IdleConnectionIsProbedAndAFailedProbeClosesIt) {
    KTimerServiceClock clock;
    KChannelEnd end;
    end.channel.SetSyncWaitMs(100);
    end.StartLoop();
    WriteEnvelope(end.peer, KEnvelope(7, 1, 2, 3));
    ASSERT_TRUE(end.WaitDelivered(1));
    comm::KCommChannelKeepAlive keepAlive(end.channel, true, 30, 10);
    // The check re-arms itself on every pass while the link has not been
    // idle past the limit; a pass that finds it idle leaves the timer to the
    // probe. Returns the idle time that pass saw.
    auto idleAtProbe = [&] {
        const unsigned int last = end.channel.GetLastActivity();
        for (int pass = 0; pass < 20 && TimerManager::ArmedTimers() == 1; ++pass)
            clock.Pass();
        EXPECT_EQ(TimerManager::ArmedTimers(), 0u) << "never probed";
        return KHostSystem::diffTime(last);
    };
    // First probe, at the first pass past the limit: answered, so the
    // keep-alive goes on.
    const unsigned int firstIdle = idleAtProbe();
    EXPECT_GT(firstIdle, 30u);
    EXPECT_LE(firstIdle, 30u + TimerManager::PassPeriodMs);
    KEnvelope probe;
    ASSERT_TRUE(ReadEnvelope(end.peer, probe));
    EXPECT_TRUE(probe.IsComm(10));
    EXPECT_TRUE(probe.sync);
    WriteEnvelope(end.peer, Answer(3, 0, probe.packetId));
    ASSERT_TRUE(TimerManager::AwaitArmedTimers(1, 5000));
    // Second probe, idle counted from the answer: not answered within the
    // wait, the connection is closed.
    const unsigned int secondIdle = idleAtProbe();
    EXPECT_GT(secondIdle, 30u);
    EXPECT_LE(secondIdle, 30u + TimerManager::PassPeriodMs);
    ASSERT_TRUE(ReadEnvelope(end.peer, probe));
    EXPECT_TRUE(probe.IsComm(10));
    // The timer service and the probe awaiting its answer.
    ASSERT_TRUE(clock.AwaitWaiters(2, kTestPatienceMs));
    clock.Advance(100);
    ASSERT_TRUE(end.WaitLoopEnded());
    EXPECT_EQ(LinesWith("commtest", "KeepAlive failed, closing connection [Sync message ENV("), 1u);
}

// The owner's receive loop, the one thread that would deliver a probe's
// answer, stops the keep-alive while the probe awaits that answer (as a
// client does at its shutdown): the probe ends at once instead of holding
// the loop for its whole wait, closes nothing and reports no failure; a
// later start probes again.
TEST(KCommChannelKeepAlive, StoppingFromTheReceiveLoopEndsTheProbeAwaitingItsAnswer) {
    KChannelEnd end;
    end.channel.SetSyncWaitMs(60000);
    comm::KCommChannelKeepAlive keepAlive(end.channel, true, 30, 10);
    auto loop = std::async(std::launch::async, [&] {
        KEnvelope envelope;
        const bool received = end.channel.Receive(envelope);
        keepAlive.Stop();
        return received;
    });
    KEnvelope probe;
    ASSERT_TRUE(ReadEnvelope(end.peer, probe));
    ASSERT_TRUE(probe.IsComm(10));
    // An envelope for the owner ends the loop; the probe stays unanswered.
    WriteEnvelope(end.peer, KEnvelope(7, 1, 2, 3));
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(loop.get());
    EXPECT_TRUE(end.channel.IsConnected());
    EXPECT_EQ(LinesWith("commtest", "KeepAlive failed"), 0u);

    keepAlive.Start();
    ASSERT_TRUE(ReadEnvelope(end.peer, probe));
    EXPECT_TRUE(probe.IsComm(10));
    WriteEnvelope(end.peer, Answer(3, 0, probe.packetId));
    end.StartLoop();
}
