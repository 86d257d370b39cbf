// The command base: registration by name and the API client's start and
// stop through the client library.

#include "Tools/boardctl/KHelperFunction.h"

#include <cstdio>

#include "ROzozi/KConfig.h"
#include "Tools/boardctl/KGlobals.h"
#include "VX9/vx9api.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace boardctl {

namespace {
// The application version boardctl presents to the client library.
constexpr int kApiMajor = 3;
constexpr int kApiMinor = 4;
constexpr int kApiBuild = 0;
// vx9SetGlobalParam: the client library's own trace lines.
constexpr int kClientTraceParam = 2;
constexpr int kClientTraceOff = 1;
// The client library waits up to the Network section's ConnectionTimeout
// for the API server: the wait is announced at once, with where it goes.
void AnnounceConnection() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const char* address =
        network->VX9ServerAddress.empty() ? "127.0.0.1" : network->VX9ServerAddress.c_str();
    fprintf(stderr, "Connecting to the API server at %s:%u (waiting up to %u ms)...\n", address,
            unsigned(network->VX9ServerPort), unsigned(network->ConnectionTimeout));
}
}  // namespace

KHelperFunction::KHelperFunction(const rozozi::kstring& commandName) : name(commandName) {
    KGlobals::Instance().Register(name, this);
}

KHelperFunction::~KHelperFunction() {
    KGlobals::Instance().Unregister(name, this);
}

int KHelperFunction::StartVX9(rozozi::kstring& error, bool trace) {
    error.clear();
    try {
        AnnounceConnection();
        if (const char* failure = vx9Start(kApiMajor, kApiMinor, kApiBuild)) {
            error = failure;
            return 1;
        }
        if (!trace)
            vx9SetGlobalParam(kClientTraceParam, kClientTraceOff);
        return 0;
    } catch (const KBaseException& e) {
        error = e.what();
        return 1;
    }
}

int KHelperFunction::StartVX9() {
    rozozi::kstring error;
    const int result = StartVX9(error, false);
    if (!error.empty())
        throw KBaseException(error);
    return result;
}

void KHelperFunction::StopVX9() {
    vx9Stop();
}

}  // namespace boardctl
