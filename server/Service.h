#pragma once
// vx9server as a service of the skeleton: "vx9server", "Pelmo API Server".

#include <vector>

#include "ROzozi/DQ7/Basics/KServiceBase.h"

namespace vx9server {

class Service : public rozozi::service::KServiceBase {
public:
    Service() : KServiceBase("vx9server", "Pelmo API Server") {}

    bool OnStart(const std::vector<rozozi::kstring>& args) override;
    void OnStop() override;
};

// The program: the two configuration questions, or the service.
int Main(int argc, char** argv);

// The analytics version this program supports.
constexpr unsigned int AnalyticsVersion = 1;
// sysexits.h: an incompatible pattern configuration.
constexpr int ExitConfig = 78;

}  // namespace vx9server
