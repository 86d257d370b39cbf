#pragma once
// The level-3 side of one signalling link (Q.704, Q.707): follows the
// indications of its level-2 link, proves the link with the signalling link
// test (SLTM/SLTA under Q707T1, repeated every Q707T2), takes it out of
// service when the test fails twice and asks level 2 to start again after
// Q704T17, and hands outgoing messages to level 2.
//
// The link's state changes only under the lock of its level-2 link: level 2
// raises its indications holding it, and the link's timer expiries take it
// (with the stack's reader lock) before they act.

#include <atomic>
#include <cstdint>

#include "ROzozi/kstring.h"
#include "ss7/KGatedTimers.h"
#include "ss7/mtp2/KLevel3Link.h"
#include "ss7/mtp3/KPointCode.h"
#include "ss7/mtp3/Mtp3Types.h"

class MTP2;
class MTP3;
class MTP3LinkSet;
class MTP3Msg;

class MTP3Link : public KLevel3Link, private KGatedTimers::Owner {
public:
    MTP3Link(MTP3& mtp3, MTP3LinkSet& linkSet, uint8_t slc);
    ~MTP3Link() override;
    MTP3Link(const MTP3Link&) = delete;
    MTP3Link& operator=(const MTP3Link&) = delete;

    void Configure(const rozozi::kstring& name, uint32_t q707t1, uint32_t q707t2, uint32_t q704t17);
    // Binds the level-2 link both ways; null leaves the link unbound.
    void SetMtp2(MTP2* link);
    // Unbinds from level 2, which then delivers nothing more here.
    void Unbind();
    // A reload rebuilt the level-2 link under this one: the old one is
    // unbound and the link, bound to its successor, is out of service at
    // once (no message is routed to it). Runs under the stack's writer
    // lock; the link set hears of the failure from Relinked.
    void Relink(MTP2* next);
    // After Relink, outside the writer lock: the link's failure as the
    // link set sees it (Q.704 changeover to the other links of the set;
    // the destination is lost only when none of them is available). The
    // successor's alignment brings it back.
    void Relinked();
    MTP2* GetMtp2() const { return mtp2; }

    void L2Start();
    void L2Stop();
    void L2Emergency(bool on);

    MTP3LinkSet& GetLinkSet() const { return linkSet; }
    // DPC the adjacent and OPC the origin point code of the set, SLS the SLC.
    MTP3RoutingLabel Label() const;
    // Network indicator of the set, SIO and label encoded, then level 2.
    int SendMessage(MTP3Msg& msg);

    void StartTimer(tagMTP3Timer timer);
    void StopTimer(tagMTP3Timer timer);
    bool TimerRunning(tagMTP3Timer timer) const { return timers.Running(timer); }
    unsigned TimerDuration(tagMTP3Timer timer) const { return durations[timer]; }

    // Level-2 indications.
    void InService() override;
    void OutOfService() override;
    void RemoteProcessorOutage() override;
    void RemoteProcessorRecovered() override;
    void ReceivedMessage(const uint8_t* data, unsigned length) override;

    // In service and activated, not blocked, inhibited or in remote
    // processor outage.
    bool IsWorking() const;
    int QueryLink(const char* query, char* answer, unsigned size) const;

    // "%s %d": name and signalling link code.
    const rozozi::kstring& Text() const { return text; }
    const rozozi::kstring& GetName() const { return name; }
    uint8_t GetSlc() const { return slc; }

    // Q.707 procedure state, read by the link set and the tests.
    std::atomic<bool> inService{false};
    std::atomic<bool> activationInProgress{false};
    std::atomic<bool> activated{false};
    std::atomic<bool> blocked{false};
    std::atomic<bool> inhibited{false};
    std::atomic<bool> remoteProcessorOutage{false};
    std::atomic<bool> sltRepeated{false};
    bool emergency = false;

private:
    void TimerDue(int timer, const void* record) override;
    void TimerExpired(tagMTP3Timer timer);
    void Q707T1Expired();
    void DebugTrace(const char* format, ...) const KPRINTF_FORMAT(2, 3);

    MTP3& mtp3;
    MTP3LinkSet& linkSet;
    MTP2* mtp2 = nullptr;
    // Activated when Relink took it out of service.
    bool relinkedActive = false;
    const uint8_t slc;
    rozozi::kstring name;
    rozozi::kstring text;
    uint32_t durations[mtp3_timer_count] = {4000, 30000, 800};
    KGatedTimers timers;
};

rozozi::kstring ToString(const MTP3Link& link);
