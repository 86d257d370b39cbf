#pragma once
// panelmgr on the service skeleton: the start hook creates the manager
// (which loads lcd.yaml) and starts its thread; the stop hook waits for it.

#include <vector>

#include "ROzozi/DQ7/Basics/KServiceBase.h"

namespace panelmgr {

class Service : public rozozi::service::KServiceBase {
public:
    Service();
    bool OnStart(const std::vector<rozozi::kstring>& args) override;
    void OnStop() override;
};

// The program: the skeleton's Main on the service "panelmgr".
int PanelMgrMain(int argc, char** argv);

}  // namespace panelmgr
