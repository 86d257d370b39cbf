#include "ss7/isup/procedures/ISUPCircuitGroup.h"

#include <algorithm>
#include <string>

#include "ROzozi/TimerManager.h"
#include "ss7/KQuery.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"

using query::Answer;
using query::AnswerFlag;

namespace {

// The circuit group blocking and unblocking timers, stopped at MTP resume.
constexpr tagIsupTimer kGroupBlockingTimers[] = {isupT18, isupT19, isupT20, isupT21};
constexpr uint8_t kHardwareFailure = 1;

}  // namespace

KLogger& ISUPCircuitGroup::Logger() {
    static KLogger logger(klsSS7, -1, "ISUP_CG ", "ss7");
    return logger;
}

ISUPCircuitGroup::ISUPCircuitGroup(ISUPManager& manager, double resumeDraw)
    : manager(manager),
      timerDurations{unsigned(std::clamp(resumeDraw, 0.0, 1.0) * kLongestResumeMs), kPauseMs},
      timers(*this, isupcg_timer_count) {
    TimerManager::instance();
    TimerManager::start();
}

ISUPCircuitGroup::~ISUPCircuitGroup() {
    timers.Close();
    std::lock_guard<std::mutex> hold(mutex);
    for (int t = 0; t < int(isupcg_timer_count); ++t)
        timers.Stop(t);
}

bool ISUPCircuitGroup::CanUse(const ISUPCircuit* circuit) const {
    if (!circuit || circuit->GetGroup() != this)
        return false;
    return (timeslotMap >> (circuit->GetCic() % 32) & 1) != 0;
}

ISUPCircuit* ISUPCircuitGroup::GetCircuit(uint16_t cic) const {
    for (ISUPCircuit* circuit : circuits)
        if (circuit && circuit->GetCic() == cic)
            return circuit;
    return nullptr;
}

void ISUPCircuitGroup::StartTimer(tagIsupCircuitGroupTimer timer) {
    if (timer >= isupcg_timer_count)
        return;
    {
        std::lock_guard<std::mutex> hold(mutex);
        ++runs[timer];
        timers.Start(timer, timerDurations[timer]);
    }
    Logger().Trace("g%d-%d| StartTimer   %s (%dms)", int(device), int(link),
                   GetStringIsupCircuitGroupTimer(timer), int(timerDurations[timer]));
}

void ISUPCircuitGroup::StopTimer(tagIsupCircuitGroupTimer timer) {
    if (timer >= isupcg_timer_count)
        return;
    {
        std::lock_guard<std::mutex> hold(mutex);
        ++runs[timer];
        timers.Stop(timer);
    }
    Logger().Trace("g%d-%d| StopTimer    %s", int(device), int(link),
                   GetStringIsupCircuitGroupTimer(timer));
}

bool ISUPCircuitGroup::TimerRunning(tagIsupCircuitGroupTimer timer) const {
    std::lock_guard<std::mutex> hold(mutex);
    return timer < isupcg_timer_count && timers.Running(timer);
}

unsigned ISUPCircuitGroup::TimerHandle(tagIsupCircuitGroupTimer timer) const {
    std::lock_guard<std::mutex> hold(mutex);
    return timer < isupcg_timer_count ? timers.Handle(timer) : 0;
}

void ISUPCircuitGroup::TimerDue(int timer, const void* record) {
    unsigned run = 0;
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (!timers.Claim(timer, record))
            return;
        run = runs[timer];
    }
    // The expiry acts on circuits, so it runs on the message thread, where
    // a stop or start in between makes it stale.
    manager.GetSPRC().QueueTask(
        *this, [this, timer, run] { Expired(tagIsupCircuitGroupTimer(timer), run); }, true);
}

void ISUPCircuitGroup::Expired(tagIsupCircuitGroupTimer timer, unsigned run) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (runs[timer] != run)
            return;
    }
    Logger().Trace("g%d-%d| TimerExpired %s", int(device), int(link),
                   GetStringIsupCircuitGroupTimer(timer));
    if (timer == isupcgResume)
        ISUPReceivePrimitive::GetInstance().ReceiveMTPResume(*this);
    else
        ISUPReceivePrimitive::GetInstance().TPauseExpired(*this);
}

void ISUPCircuitGroup::ReceiveMTPPause() {
    mtpResumed = false;
    if (passive)
        return;
    if (TimerRunning(isupcgResume))
        StopTimer(isupcgResume);
    ISUPReceivePrimitive::GetInstance().ReceiveMTPPause(*this);
}

void ISUPCircuitGroup::ReceiveMTPResume() {
    mtpResumed = true;
    if (passive)
        return;
    if (TimerRunning(isupcgPause))
        StopTimer(isupcgPause);
    const bool usable = ccActivated && linkActivated;
    for (ISUPCircuit* circuit : circuits) {
        if (!CanUse(circuit))
            continue;
        for (tagIsupTimer t : kGroupBlockingTimers)
            if (circuit->GetTimers()->IsRunning(t))
                circuit->GetTimers()->StopTimer(t);
        circuit->GetCSC()->hlb.SetState(usable
                                            ? HardwareFailureOrientedLocallyBlocking::Idle
                                            : HardwareFailureOrientedLocallyBlocking::LocallyBlocked);
    }
    StartTimer(isupcgResume);
}

bool ISUPCircuitGroup::Filtered(const ISUPCircuit* circuit, SS7Message type, uint8_t typeIndicator,
                                bool onlyBlocked,
                                const std::list<ISUPCircuit*>* selection) const {
    if (!circuit)
        return true;
    if (!CanUse(circuit) && !(type == SS7Message::CGB && typeIndicator == kHardwareFailure))
        return true;
    if (onlyBlocked) {
        const CircuitSupervisionControl& csc = *circuit->GetCSC();
        const bool blocked =
            csc.blr.IsRemotelyMBlocked() || csc.hlb.IsLocallyHBlocked() || csc.hrb.IsRemotelyHBlocked();
        if (type == SS7Message::CGB && !blocked)
            return true;
        if (type == SS7Message::CGU && blocked)
            return true;
    }
    if (selection && std::find(selection->begin(), selection->end(), circuit) == selection->end())
        return true;
    return false;
}

std::unique_ptr<ISUPMessage> ISUPCircuitGroup::CreateGroupMessage(
    SS7Message type, int status, uint8_t typeIndicator, bool onlyBlocked,
    const std::list<ISUPCircuit*>* selection) const {
    ISUPCircuit* first = FirstCircuit();
    if (!first)
        return nullptr;
    auto message = std::make_unique<ISUPMessage>(type, *first);
    auto range = std::make_unique<ISUPRangeAndStatus>();
    range->range = kCircuits - 1;
    for (ISUPCircuit* circuit : circuits) {
        if (Filtered(circuit, type, typeIndicator, onlyBlocked, selection))
            continue;
        range->status[uint8_t(circuit->GetCic() - baseCIC)] = status != 0 ? 1 : 0;
    }
    message->AddParameter(std::move(range));
    if (type == SS7Message::CGB || type == SS7Message::CGU) {
        auto indicator = std::make_unique<ISUPCircuitGroupSupervisionMsgTypeInd>();
        indicator->typeIndicator = typeIndicator;
        message->AddParameter(std::move(indicator));
    }
    return message;
}

void ISUPCircuitGroup::SendGroupMessage(SS7Message type, int status, uint8_t typeIndicator) const {
    auto message = CreateGroupMessage(type, status, typeIndicator, false, nullptr);
    if (message)
        FirstCircuit()->TransmitMessage(message.get());
}

std::unique_ptr<ISUPMessage> ISUPCircuitGroup::CreateGroupResponse(
    const ISUPMessage* request) const {
    if (!request || !request->GetCircuit())
        return nullptr;
    SS7Message type;
    if (request->GetType() == SS7Message::CGB)
        type = SS7Message::CGBA;
    else if (request->GetType() == SS7Message::CGU)
        type = SS7Message::CGUA;
    else
        return nullptr;
    auto response = std::make_unique<ISUPMessage>(type, *request->GetCircuit());
    response->CopyParameters(request);
    return response;
}

std::list<ISUPCircuit*> ISUPCircuitGroup::GetCircuits(const ISUPMessage* message,
                                                      int status) const {
    std::list<ISUPCircuit*> found;
    const auto* range = message ? message->Get<ISUPRangeAndStatus>() : nullptr;
    if (!range || !message->GetCircuit())
        return found;
    auto at = std::find_if(circuits.begin(), circuits.end(), [&](const ISUPCircuit* c) {
        return c && c->GetId() == message->GetCircuit()->GetId();
    });
    for (unsigned i = 0; at != circuits.end() && i <= range->range; ++i, ++at)
        if (range->status[i] == status && CanUse(*at))
            found.push_back(*at);
    return found;
}

int ISUPCircuitGroup::QueryCircuitGroup(const char* query, char* out, unsigned size) const {
    auto [key, rest] = query::KQuery(query ? query : "");
    if (key.empty())
        return 1;
    if (key == "opc")
        return Answer(out, size, ToDashedString(originPointCode));
    if (key == "dpc")
        return Answer(out, size, ToDashedString(destinationPointCode));
    if (key == "baseCIC")
        return Answer(out, size, std::to_string(baseCIC));
    if (key == "passive")
        return AnswerFlag(out, size, passive);
    if (key == "circuitCount")
        return Answer(out, size, std::to_string(circuits.size()));
    if (key == "timeslotMap") {
        char text[16];
        snprintf(text, sizeof text, "0x%X", timeslotMap);
        return Answer(out, size, text);
    }
    if (key == "address")
        return Answer(out, size, address);
    if (key == "device")
        return Answer(out, size, std::to_string(device));
    if (key == "link")
        return Answer(out, size, std::to_string(link));
    if (key == "CCActivated")
        return AnswerFlag(out, size, ccActivated);
    if (key == "LinkActivated")
        return AnswerFlag(out, size, linkActivated);
    if (key == "MTPResumed")
        return AnswerFlag(out, size, mtpResumed);
    if (key == "TResume")
        return Answer(out, size, std::to_string(timerDurations[isupcgResume]));
    if (key == "TPause")
        return Answer(out, size, std::to_string(timerDurations[isupcgPause]));
    if (key == "cic")
        return QueryCircuit(rest.c_str(), out, size);
    return 1;
}

int ISUPCircuitGroup::QueryCircuit(const char* query, char* out, unsigned size) const {
    auto [key, rest] = query::KQuery(query ? query : "");
    if (key.empty()) {
        std::string list;
        for (const ISUPCircuit* circuit : circuits)
            list += (list.empty() ? "" : ", ") + std::to_string(circuit->GetCic());
        return Answer(out, size, list);
    }
    const unsigned number = from_string<unsigned int>(key, 0xFFFF);
    ISUPCircuit* circuit = GetCircuit(uint16_t(number & 0xFFFF));
    return circuit ? circuit->QueryCircuit(rest.c_str(), out, size) : 1;
}
