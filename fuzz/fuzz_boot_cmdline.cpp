// The kernel command line as boot step 1 reads it from "/proc/cmdline" for
// the boot server's address and the module's host name (which name the
// package fetched and the program run from it). The input is the file.
//
// Invariants: the result is 1 exactly for a line asking to boot without the
// application, and 0 only with a dotted IPv4 server and a plain host name,
// both fields of the line's ip= parameter; otherwise both are empty. The
// file gives what its first line gives (cut at 2047 characters).

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "board/boot/BootHelpers.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

void CheckFields(const std::string& line, int result, const std::string& server, const std::string& host) {
    if (result != -1 && result != 0 && result != 1) abort();
    if ((result == 1) != (line.find(" no_bapp_boot") != std::string::npos)) abort();
    if (result != 0) {
        if (!server.empty() || !host.empty()) abort();
        return;
    }
    // The whole field is the address: inet_pton alone would stop at a NUL.
    in_addr address{};
    if (server.size() > 79 || server.find('\0') != std::string::npos ||
        inet_pton(AF_INET, server.c_str(), &address) != 1)
        abort();
    if (host.empty() || host.size() > 75 || host[0] == '.' || host[0] == '-') abort();
    for (const char c : host)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') abort();
    // Both are whole fields of the line: the server the second, the host
    // name the fifth of one ip= parameter, each with a ':' behind it.
    if (line.find("ip=") == std::string::npos || line.find(":" + server + ":") == std::string::npos ||
        line.find(":" + host + ":") == std::string::npos)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string file = input.RestText();

    std::string server = "x", host = "x";
    const int direct = board::boot::ParseKernelCommandLine(file, server, host);
    CheckFields(file, direct, server, host);

    KTestEnvironment::WriteFile(KTestEnvironment::Get().ModuleRoot() + "/proc/cmdline", file);
    std::string fileServer = "x", fileHost = "x";
    const int read = board::boot::kgetappparams(fileServer, fileHost);
    std::string first = file.substr(0, file.find('\n'));
    if (first.size() > 2047) first.resize(2047);
    CheckFields(first, read, fileServer, fileHost);
    std::string lineServer, lineHost;
    const int fromLine = first.empty() ? -1 : board::boot::ParseKernelCommandLine(first, lineServer, lineHost);
    if (read != fromLine || fileServer != lineServer || fileHost != lineHost) abort();
    return 0;
}
