#include "board/Core/KBoardComponents.h"

#include <atomic>

#include "ROzozi/KThread.h"
#include "ROzozi/TimerManager.h"
#include "board/Core/DebugConsole.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/ModemManager.h"
#include "board/Core/MtFramerManager.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/R2Manager.h"
#include "board/Core/VoicePathManager.h"

namespace {
std::atomic<KBoardComponents*> installed{nullptr};
}

void KBoardComponents::ApplyReplacements() {
    PravikEnv::ApplyReplacements();
}

void KBoardComponents::StartInternalServices() {
    TimerManager::instance();
    TimerManager::start();
}

void KBoardComponents::StopInternalServices() {
    TimerManager::stop();
}

void KBoardComponents::StartHardware() {
    PravikEnv::StartHardware();
}

void KBoardComponents::StopHardware() {
    PravikEnv::StopHardware();
}

// The module's watchdog, service channel, audio daemon and LEDs are not
// part of this board application yet: each start and stop says so.
namespace {
void NotBuilt(const char* service) {
    DeviceLog(HardwareInit::warn, rozozi::kstring(service) + " is not built into this board application");
}
}  // namespace

void KBoardComponents::StartWatchdogSupervisor() {
    NotBuilt("watchdog supervisor");
}

void KBoardComponents::StopWatchdog() {
    NotBuilt("watchdog supervisor");
}

void KBoardComponents::StartServiceServer() {
    NotBuilt("service channel server");
}

void KBoardComponents::StartAudioDaemon() {
    NotBuilt("audio daemon launch");
}

void KBoardComponents::StopAudioDaemon() {
    NotBuilt("audio daemon launch");
}

void KBoardComponents::StartLedThread() {
    NotBuilt("LED thread");
}

void KBoardComponents::StopLedThread() {
    NotBuilt("LED thread");
}

void KBoardComponents::ConnectClient() {
    KRiviz::KRivizClient::Instance();
}

void KBoardComponents::DisconnectClient() {
    KRiviz::KRivizClient::Release();
}

void KBoardComponents::StartMonitorThread() {
    // Detached, default scheduling, handle dropped.
    rozozi::KThread::StartThread(reinterpret_cast<void*>(&MonitorThread), nullptr, 0, false, true,
                                 0);
}

void KBoardComponents::RunConsole() {
    ::RunConsole();
}

void KBoardComponents::FramerInit(uint32_t links) {
    MtFramerManager::Init(links);
}

void KBoardComponents::FramerTerminate() {
    MtFramerManager::Terminate();
}

void KBoardComponents::ByPassStop(uint32_t link) {
    MtFramerManager::ByPassStop(link);
}

void KBoardComponents::StopLink(uint32_t link) {
    MtFramerManager::StopLink(link);
    R2Manager* r2 = MessageHandler::R2M;
    if (r2 && r2->IsLinkEnabled(link))
        r2->SetLinkEnabled(link, 1);
}

void KBoardComponents::ReportSyncReference() {
    MtFramerManager::ReportSyncReference();
}

void KBoardComponents::VoicePathStart(uint32_t fxs, uint32_t fxo, uint32_t fxoHi) {
    VoicePathManager::Start(fxs, fxo, fxoHi);
}

void KBoardComponents::VoicePathResume() {
    VoicePathManager::ResumeDevices();
}

void KBoardComponents::VoicePathSuspend() {
    VoicePathManager::SuspendDevices();
}

void KBoardComponents::VoicePathRelease() {
    VoicePathManager::ReleaseDevices();
}

void KBoardComponents::ModemStart(uint32_t modems) {
    ModemManager::Start(modems);
}

void KBoardComponents::ModemStop() {
    ModemManager::Stop();
}

void KBoardComponents::ModemsPowerOn() {
    ::ModemsPowerOn();
}

void KBoardComponents::ModemsPowerOff() {
    ::ModemsPowerOff();
}

void KBoardComponents::CreateR2Engine(uint32_t channels) {
    MessageHandler::R2M = new R2Manager(channels);
}

KBoardComponents& KBoardComponents::Current() {
    static KBoardComponents real;
    KBoardComponents* components = installed.load(std::memory_order_acquire);
    return components ? *components : real;
}

void KBoardComponents::Install(KBoardComponents* components) {
    installed.store(components, std::memory_order_release);
}
