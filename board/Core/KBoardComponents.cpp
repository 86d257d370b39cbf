#include "board/Core/KBoardComponents.h"

#include <atomic>

#include "ROzozi/KThread.h"
#include "ROzozi/TimerManager.h"
#include "board/Core/AudioDaemonLauncher.h"
#include "board/Core/DebugConsole.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/ModemManager.h"
#include "board/Core/MtFramerManager.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/R2Manager.h"
#include "board/Core/ServiceServer.h"
#include "board/Core/StatusLeds.h"
#include "board/Core/VoicePathManager.h"
#include "board/Core/Watchdog.h"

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

void KBoardComponents::StartWatchdogSupervisor() {
    ::StartWatchdogSupervisor();
}

void KBoardComponents::StopWatchdog() {
    ::StopWatchdog();
}

void KBoardComponents::StartServiceServer() {
    ::StartServiceServer();
}

void KBoardComponents::StartAudioDaemon() {
    ::StartAudioDaemon();
}

void KBoardComponents::StopAudioDaemon() {
    ::StopAudioDaemon();
}

void KBoardComponents::StartLedThread() {
    ::StartLedThread();
}

void KBoardComponents::StopLedThread() {
    ::StopLedThread();
}

void KBoardComponents::ConnectClient() {
    KRiviz::KRivizClient::Instance();
}

void KBoardComponents::DisconnectClient() {
    KRiviz::KRivizClient::Release();
}

void KBoardComponents::StartMonitorThread() {
    // Detached, default scheduling, handle dropped. It is awaited until it
    // has written its start line: a console whose input is already at its
    // end stops at once, and a thread first scheduled after that would log
    // while the process leaves its logging, or not at all.
    void* handle = rozozi::KThread::StartThread(reinterpret_cast<void*>(&MonitorThread), nullptr,
                                                0, false, false, 0);
    if (!handle)
        return;
    rozozi::KThread::CloseThreadHandle(handle);
    HardwareInit::MonitorStarted.Wait(4294967295u);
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
