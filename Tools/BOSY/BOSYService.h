#pragma once
// The boot server service "bosy": it runs the BOOTP server, the TFTP server
// and the RFC 868 time server on the host's served interfaces, and restarts
// all three whenever the host's IPv4 address table changes. Start, stop and
// the watcher's restarts are serialised, so that a restart never runs on
// servers being torn down; the skeleton's stop ends the watcher first.

#include <mutex>
#include <vector>

#include "ROzozi/DQ7/Basics/KServiceBase.h"
#include "Tools/BOSY/KBOOTNotifiers.h"
#include "Tools/BOSY/KBOOTPServer.h"
#include "Tools/BOSY/KNETInterface.h"
#include "Tools/BOSY/KTFTPServer.h"
#include "Tools/BOSY/KTimeServer.h"

class KLogger;

class BOSYService : public rozozi::service::KServiceBase, public KNetAddRestarter {
public:
    static constexpr int kTransferLimit = 64;

    BOSYService();
    // Ends the watcher before the servers go.
    ~BOSYService() override;

    // False, with the error text for the skeleton, when the settings cannot
    // be read, a generated boot file cannot be written, or no server started.
    bool OnStart(const std::vector<rozozi::kstring>& args) override;
    // The skeleton's stop: the watcher, then the servers.
    void OnStop() override;
    // Called by the address watcher: the servers stop and start again.
    void Restart() override;

    // Log source BOSY, option "General", log bosy; made on first use, so
    // that it never logs before the process has set up its log places.
    static KLogger& Logger();

    KTFTPServer& TFTPServer() { return tftpServer; }

private:
    bool StartServers();
    // Keeps the reason for the skeleton's log line and writes it on the
    // standard error for the operator; false.
    bool RefuseStart(const rozozi::kstring& reason);
    bool StopServers();

    KBOOTPServer bootpServer;
    KTFTPServer tftpServer;
    KTimeServer timeServer;
    KBOOTPPrintfNotifier bootpNotifier;
    KTFTPPrintfNotifier tftpNotifier;
    std::recursive_mutex lifecycle;
    bool stopRequested = false;
};

// The program: the service under the skeleton.
int BOSYMain(int argc, char** argv);
