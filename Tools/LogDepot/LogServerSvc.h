#pragma once
// The logdepot service: the service skeleton drives it; "reload" on the
// command line asks a running log server for a logging reload.

#include <vector>

#include "ROzozi/DQ7/Basics/KServiceBase.h"

namespace logdepot {

class LogServerSvc : public rozozi::service::KServiceBase {
public:
    LogServerSvc();

    bool OnStart(const std::vector<rozozi::kstring>& arguments) override;
    void OnStop() override;
};

// The program: "reload", or the service's control words.
int LogDepotMain(int argc, char** argv);
// Sends the running server a logging reload; 0 when it was sent.
int RequestReload();

}  // namespace logdepot
