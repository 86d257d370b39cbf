#include "Tools/BOSY/BOSYService.h"

#include <cstdio>
#include <exception>

#include "ROzozi/KConfig.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "Tools/BOSY/BOSYCfg.h"

KLogger& BOSYService::Logger() {
    static KLogger logger(klsBOSY, klBosyGeneral, "General", "bosy", 16);
    return logger;
}

BOSYService::BOSYService() : KServiceBase("bosy", "Pelmo Module Boot Service") {}

BOSYService::~BOSYService() {
    KNETInterface::StopAddressPolling();
    std::lock_guard<std::recursive_mutex> hold(lifecycle);
    stopRequested = true;
}

bool BOSYService::OnStart(const std::vector<rozozi::kstring>&) {
    std::lock_guard<std::recursive_mutex> hold(lifecycle);
    if (stopRequested)
        return false;
    try {
        rozozi::Initialize();
        if (!StartServers())
            return RefuseStart("no server could be started");
        KNETInterface::StartAddressPolling(this);
    } catch (const std::exception& e) {
        return RefuseStart(e.what());
    }
    return true;
}

bool BOSYService::RefuseStart(const rozozi::kstring& reason) {
    errorText = reason;
    std::fprintf(stderr, "ERROR: %s\n", reason.c_str());
    return false;
}

bool BOSYService::StartServers() {
    bootpServer.SetNotifier(&bootpNotifier);
    tftpServer.SetNotifier(&tftpNotifier);
    const auto settings = config::KConfig<config::BOSYCfg, 0>::instance(false)->Get();
    KNETInterfaceList interfaces;
    // A list that cannot be read stays empty: every server then refuses.
    KNETInterface::FindInterfaces(settings->Interfaces, interfaces);
    KLogger& log = Logger();
    int started = 0;
    log.Trace("Starting BootServer...");
    if (bootpServer.Start(interfaces, int(settings->BootP.RxPort), int(settings->BootP.TxPort)) ==
        KBOOTPServer::kStarted)
        ++started;
    else
        log.Error("Failed to start BootServer");
    log.Trace("Starting TFTP Server...");
    if (tftpServer.Start(interfaces, int(settings->tftp.Port), kTransferLimit) ==
        KTFTPServer::kStarted)
        ++started;
    else
        log.Error("Failed to start TFTP Server");
    log.Trace("Starting TimeServer...");
    if (timeServer.Start(interfaces, settings->time.Port) == KTimeServer::kStarted)
        ++started;
    else
        log.Error("Failed to start TimeServer");
    return started > 0;
}

bool BOSYService::StopServers() {
    try {
        bootpServer.Stop();
        timeServer.Stop();
        tftpServer.Stop();
        timeServer.WaitTermination();
        bootpServer.WaitTermination();
        tftpServer.WaitTermination();
        rozozi::Finalize();
    } catch (const std::exception& e) {
        errorText = e.what();
        return false;
    }
    return true;
}

void BOSYService::OnStop() {
    // A restart that the watcher begins from here on finds the service
    // stopping and does nothing.
    KNETInterface::StopAddressPolling();
    std::lock_guard<std::recursive_mutex> hold(lifecycle);
    stopRequested = true;
    StopServers();
}

void BOSYService::Restart() {
    std::lock_guard<std::recursive_mutex> hold(lifecycle);
    if (stopRequested)
        return;
    StopServers();
    try {
        rozozi::Initialize();
        StartServers();
    } catch (const std::exception& e) {
        // The watcher goes on; the next address change tries again.
        Logger().Error("Restart failed: %s", e.what());
    }
}

int BOSYMain(int argc, char** argv) {
    BOSYService service;
    return service.Main(argc, argv);
}
