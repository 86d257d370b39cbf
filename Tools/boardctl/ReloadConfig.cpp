// reload and vx9reload: ask the running API to reload its logging or its
// whole configuration.

#include <cstdio>

#include "Tools/boardctl/KGlobals.h"
#include "VX9/vx9api.h"

namespace boardctl {
namespace {

// The API's own commands, sent to device -1.
constexpr int kApiDevice = -1;
constexpr int kReloadLogConfig = 256;
constexpr int kReloadVX9Config = 258;

// Why the API refused a reload, by its answer.
const char* RefusalReason(int result) {
    switch (result) {
        case ksNotConnected:
            return "the API has no connection to the log server (logdepot), which carries "
                   "reloads";
        case ksFail:
            return "the API failed to request it (see its log)";
        default:
            return "the API refused it";
    }
}

class ApiReload : public KHelperFunction {
public:
    ApiReload(const char* name, int apiCode, const char* reloadName, const char* helpText)
        : KHelperFunction(name), code(apiCode), what(reloadName), help(helpText) {}
    int Execute(KArgIterator, KArgIterator) override {
        StartVX9();
        VX9_COMMAND command{0, code, nullptr};
        const int result = vx9SendCommand(kApiDevice, &command);
        StopVX9();
        if (result == ksSuccess)
            return 0;
        fprintf(stderr, "ERROR: The %s reload was not done: %s (answer %d)\n", what,
                RefusalReason(result), result);
        return 1;
    }
    rozozi::kstring Help() const override { return help; }

private:
    const int code;
    const char* const what;
    const char* const help;
};

class ReloadLogConfig : public ApiReload {
public:
    ReloadLogConfig()
        : ApiReload("reload", kReloadLogConfig, "logging configuration",
                    "\treload\n\t\tSignals Pelmo API to reload its Logging configuration.") {}
};

class ReloadVX9Config : public ApiReload {
public:
    ReloadVX9Config()
        : ApiReload("vx9reload", kReloadVX9Config, "configuration",
                    "\tvx9reload\n\t\tSignals Pelmo API to reload its entire configuration.") {}
};

const KRegisterCommand<ReloadLogConfig> registeredReload(3);
const KRegisterCommand<ReloadVX9Config> registeredVX9Reload(4);

}  // namespace
}  // namespace boardctl
