#pragma once
// The infohub service: the service skeleton drives the query server.

#include <vector>

#include "ROzozi/DQ7/Basics/KServiceBase.h"

namespace infohub {

class Service : public rozozi::service::KServiceBase {
public:
    Service();

    bool OnStart(const std::vector<rozozi::kstring>& arguments) override;
    void OnStop() override;
};

// The program: the service's control words.
int InfoHubMain(int argc, char** argv);

}  // namespace infohub
