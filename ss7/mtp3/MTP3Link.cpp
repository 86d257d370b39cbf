#include "ss7/mtp3/MTP3Link.h"

#include <cstdarg>
#include <cstdio>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KReadWriteLock.h"
#include "ss7/KQuery.h"
#include "ss7/SS7.h"
#include "ss7/mtp2/MTP2.h"
#include "ss7/mtp3/MTP3.h"
#include "ss7/mtp3/MTP3LinkSet.h"

using query::Answer;

MTP3Link::MTP3Link(MTP3& mtp3, MTP3LinkSet& linkSet, uint8_t slc)
    : mtp3(mtp3), linkSet(linkSet), slc(slc), timers(*this, mtp3_timer_count) {
    text = rozozi::fstring("%s %d", name.c_str(), slc);
}

MTP3Link::~MTP3Link() {
    timers.Close();
}

rozozi::kstring ToString(const MTP3Link& link) {
    return link.Text();
}

void MTP3Link::Configure(const rozozi::kstring& linkName, uint32_t q707t1, uint32_t q707t2,
                         uint32_t q704t17) {
    name = linkName;
    text = rozozi::fstring("%s %d", name.c_str(), slc);
    durations[Q707T1] = q707t1;
    durations[Q707T2] = q707t2;
    durations[Q704T17] = q704t17;
}

void MTP3Link::SetMtp2(MTP2* link) {
    if (!link)
        return;
    mtp2 = link;
    link->BindLevel3(this);
}

void MTP3Link::Unbind() {
    if (mtp2)
        mtp2->UnbindLevel3(this);
}

void MTP3Link::Relink(MTP2* next) {
    Unbind();
    mtp2 = nullptr;
    relinkedActive = activated.exchange(false);
    inService = false;
    activationInProgress = false;
    blocked = false;
    inhibited = false;
    remoteProcessorOutage = false;
    sltRepeated = false;
    for (tagMTP3Timer timer : {Q707T1, Q707T2, Q704T17})
        timers.Stop(timer);
    SetMtp2(next);
}

void MTP3Link::Relinked() {
    rozozi::KThreadMutex* lock = mtp2 ? mtp2->EventLock() : nullptr;
    if (lock)
        lock->Lock();
    DebugTrace("%s called", "Relinked");
    // Its successor may have come into service already.
    if (!inService) {
        activated = relinkedActive;
        linkSet.LinkFailed(*this);
    }
    if (lock)
        lock->Unlock();
}

void MTP3Link::L2Start() {
    if (mtp2)
        mtp2->Start();
}

void MTP3Link::L2Stop() {
    if (mtp2)
        mtp2->Stop();
}

void MTP3Link::L2Emergency(bool on) {
    emergency = on;
    if (!mtp2)
        return;
    if (on)
        mtp2->Emergency();
    else
        mtp2->EmergencyCeases();
}

MTP3RoutingLabel MTP3Link::Label() const {
    return {linkSet.AdjacentPointCode(), linkSet.OriginPointCode(), slc};
}

int MTP3Link::SendMessage(MTP3Msg& msg) {
    msg.networkIndicator = static_cast<tagMTP3NetworkIndicator>(linkSet.NetworkIndicator());
    msg.EncodeSIOandLabel();
    if (mtp2)
        mtp2->MessageForTransmission(msg.buffer.data(), msg.length);
    return 0;
}

bool MTP3Link::IsWorking() const {
    return inService && activated && !blocked && !inhibited && !remoteProcessorOutage;
}

void MTP3Link::DebugTrace(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    rozozi::kstring line;
    line.vFormat(format, args);
    va_end(args);
    mtp3.Debug().Trace("%s | %s", text.c_str(), line.c_str());
}

void MTP3Link::StartTimer(tagMTP3Timer timer) {
    if (timers.Running(timer))
        StopTimer(timer);
    const unsigned handle = timers.Start(timer, durations[timer]);
    DebugTrace("StartTimer   %s (%dms) h:%p %d", GetStringMTP3Timer(timer), int(durations[timer]),
               reinterpret_cast<void*>(uintptr_t(handle)), int(KHostSystem::GetTick()));
}

void MTP3Link::StopTimer(tagMTP3Timer timer) {
    const unsigned handle = timers.Handle(timer);
    timers.Stop(timer);
    DebugTrace("StopTimer    %s h:%p", GetStringMTP3Timer(timer),
               reinterpret_cast<void*>(uintptr_t(handle)));
}

void MTP3Link::TimerDue(int timer, const void* record) {
    // The same locks as a level-2 indication: the stack's reader side, then
    // the level-2 link's own.
    rozozi::KReaderMutex reader(&mtp3.Stack().Lock());
    rozozi::KThreadMutex* lock = mtp2 ? mtp2->EventLock() : nullptr;
    if (lock)
        lock->Lock();
    const unsigned handle = timers.Handle(timer);
    if (timers.Claim(timer, record)) {
        const auto which = static_cast<tagMTP3Timer>(timer);
        DebugTrace("TimerExpired %s h:%p %d", GetStringMTP3Timer(which),
                   reinterpret_cast<void*>(uintptr_t(handle)), int(KHostSystem::GetTick()));
        try {
            TimerExpired(which);
        } catch (const std::exception& e) {
            mtp3.Debug().Error("%s | %s expiry failed: %s", text.c_str(), GetStringMTP3Timer(which),
                               e.what());
        }
    }
    if (lock)
        lock->Unlock();
}

void MTP3Link::TimerExpired(tagMTP3Timer timer) {
    switch (timer) {
        case Q707T2:
            if (inService)
                mtp3.TestSendSLTM(*this);
            break;
        case Q704T17:
            L2Start();
            L2Emergency(emergency);
            break;
        case Q707T1:
            Q707T1Expired();
            break;
        default:
            break;
    }
}

void MTP3Link::Q707T1Expired() {
    if (!inService)
        return;
    if (!sltRepeated) {
        sltRepeated = true;
        mtp3.TestSendSLTM(*this);
        return;
    }
    mtp3.Test().Trace("%s | SLT failed (timeout)", text.c_str());
    OutOfService();
    // Q.707 2.2: a link failing its repeated test is restarted by level 2;
    // stopping it here makes the start of Q704T17 realign it.
    L2Stop();
}

void MTP3Link::InService() {
    DebugTrace("%s called", "InService");
    inService = true;
    activationInProgress = true;
    mtp3.TestSendSLTM(*this);
}

void MTP3Link::OutOfService() {
    DebugTrace("%s called", "OutOfService");
    inService = false;
    activationInProgress = false;
    linkSet.LinkFailed(*this);
    blocked = false;
    inhibited = false;
    remoteProcessorOutage = false;
    sltRepeated = false;
    StartTimer(Q704T17);
}

void MTP3Link::RemoteProcessorOutage() {
    DebugTrace("%s called", "RemoteProcessorOutage");
    remoteProcessorOutage = true;
}

void MTP3Link::RemoteProcessorRecovered() {
    DebugTrace("%s called", "RemoteProcessorRecovered");
    remoteProcessorOutage = false;
    // Q.704 5.3.3 / Q.703 8: the far end is back; level 2 resumes MSUs only
    // once level 3 says Continue. The messages queued at level 2 are kept
    // and go out after the outage.
    if (!mtp2)
        return;
    mtp2->Continue();
    // An outage that began in Aligned Ready never saw level 2 in service:
    // level 2 is in service now, so the link is proved as after alignment.
    if (!inService)
        InService();
}

void MTP3Link::ReceivedMessage(const uint8_t* data, unsigned length) {
    DebugTrace("%s called", "ReceivedMessage");
    if (!data)
        throw KBaseException("%s | Invalid value in %s(data=NULL, dataLen=%d)", text.c_str(),
                             "ReceivedMessage", int(length));
    auto msg = MTP3Msg::FromRawData(data, length);
    try {
        linkSet.ReceivedMessage(*this, *msg);
    } catch (const KBaseException& e) {
        // A message too short for what its codes announce is the peer's
        // fault: level 2 has accepted the unit and goes on with its own
        // bookkeeping.
        mtp3.Debug().Warning("%s | Received message dropped: %s\n\tMsg: %s", text.c_str(), e.what(),
                             msg->DataDump().c_str());
    }
}

int MTP3Link::QueryLink(const char* query, char* answer, unsigned size) const {
    const std::string key = query::KQuery(query ? query : "").head;
    struct Flag {
        const char* key;
        const std::atomic<bool>* flag;
    };
    const Flag flags[] = {
        {"inService", &inService}, {"activationInProgress", &activationInProgress},
        {"activated", &activated}, {"blocked", &blocked},
        {"inhibited", &inhibited}, {"remoteProcessorOutage", &remoteProcessorOutage},
    };
    if (key == "available")
        return query::AnswerFlag(answer, size, IsWorking());
    for (const Flag& f : flags)
        if (key == f.key)
            return query::AnswerFlag(answer, size, f.flag->load());
    char number[16];
    if (key == "slc") {
        snprintf(number, sizeof number, "%d", slc);
        return Answer(answer, size, number);
    }
    for (int t = 0; t < mtp3_timer_count; ++t)
        if (key == GetStringMTP3Timer(t)) {
            snprintf(number, sizeof number, "%u", durations[t]);
            return Answer(answer, size, number);
        }
    if (key == "mtp2")
        return mtp2 ? Answer(answer, size, mtp2->GetName().c_str()) : 1;
    return 1;
}
