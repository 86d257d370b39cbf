#include "board/Core/Framer/TrunkByPassSupervisor.h"

#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Core/BoardLoggers.h"

namespace {

void Log(uint32_t pair, const char* text) {
    DeviceLogFormat(Monitor::Debug, "ByPassCircuit[ %u ]: %s", pair, text);
}

}  // namespace

TrunkByPassSupervisor::TrunkByPassSupervisor(uint32_t first) : pair(first) {
    FpgaTrunkCommandSet& trunk = FpgaTrunkV2CommandSet::Ref();
    present = trunk.HasByPassRelay(int(pair));
    if (!present)
        Log(pair, "Not Present");
    else
        Log(pair, trunk.GetByPass(int(pair)) == 1 ? "On Loop" : "On Liu");
}

TrunkByPassSupervisor::~TrunkByPassSupervisor() {
    // A timer left armed would call back into a freed supervisor.
    StopTimer();
}

uint32_t TrunkByPassSupervisor::GetStatus() const {
    if (!present)
        return NotPresent;
    return FpgaTrunkV2CommandSet::Ref().GetByPass(int(pair)) == 1 ? OnLoop : OnLiu;
}

void TrunkByPassSupervisor::SetRelay(bool loop) const {
    FpgaTrunkV2CommandSet::Ref().SetByPass(int(pair), loop ? 1 : 0);
}

void TrunkByPassSupervisor::StartTimer() {
    timer = TimerManager::instance()->startTimer(timeOut * 1000, this, &TimeOutCallBack);
}

void TrunkByPassSupervisor::StopTimer() {
    if (timer != 0)
        TimerManager::instance()->stopTimer(timer);
    timer = 0;
}

void TrunkByPassSupervisor::Enable() {
    if (!present)
        return;
    timeOut = 0;
    StopTimer();
    SetRelay(true);
    Log(pair, "ByPass enabled");
}

void TrunkByPassSupervisor::Disable(uint32_t seconds) {
    if (!present)
        return;
    timeOut = seconds;
    SetRelay(false);
    StopTimer();
    if (seconds > 0) {
        StartTimer();
        DeviceLogFormat(Monitor::Debug, "ByPassCircuit[ %u ]: ByPass disabled with timer: %u", pair,
                        seconds);
    } else {
        Log(pair, "ByPass disabled");
    }
}

void TrunkByPassSupervisor::Signal() {
    if (timeOut == 0)
        return;
    if (GetStatus() == OnLoop) {
        Disable(timeOut);
        return;
    }
    StopTimer();
    StartTimer();
}

void TrunkByPassSupervisor::TimeOutCallBack(void* data) {
    auto* supervisor = static_cast<TrunkByPassSupervisor*>(data);
    supervisor->timer = 0;
    supervisor->SetRelay(true);
    Log(supervisor->pair, "ByPass enabled on timeout");
}
