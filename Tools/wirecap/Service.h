#pragma once
// wirecap on the service skeleton.

#include <vector>

#include "ROzozi/DQ7/Basics/KServiceBase.h"

namespace wirecap {

class Service : public rozozi::service::KServiceBase {
public:
    Service();
    bool OnStart(const std::vector<rozozi::kstring>& args) override;
    void OnStop() override;
};

// The program: the skeleton's Main on the service "wirecap".
int WirecapMain(int argc, char** argv);

}  // namespace wirecap
