#pragma once
// A free log-server port in config/klog.cfg of a work directory, for the
// programs that a test starts on it. Every program's reload thread connects
// to 127.0.0.1 at klog.cfg's RemoteLogPort (the fixed default when the file
// names none), whatever RemoteLogHost says: the default would join whatever
// log server listens there on this host (another run's, with its trace
// settings and reloads). The file's other lines stay; a file without the
// log-server keys gets them, with no log host. Where there was no file, the
// one written keeps what a missing file means: every Trace option of every
// source (a source without its section would log none).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "ROzozi/KLogSource.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

namespace detail {
// The value of a key at the start of a line set, or the line added.
inline void SetKlogKey(std::string& text, const std::string& key, const std::string& value,
                       bool replace) {
    for (size_t at = text.find(key + "="); at != std::string::npos;
         at = text.find(key + "=", at + 1)) {
        if (at != 0 && text[at - 1] != '\n')
            continue;
        if (replace) {
            const size_t end = text.find_first_of("\r\n", at);
            text.replace(at, (end == std::string::npos ? text.size() : end) - at,
                         key + "=" + value);
        }
        return;
    }
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += key + "=" + value + "\n";
}

// Every option of every source set true, as without klog.cfg.
inline std::string EverySourceInFull() {
    std::string text;
    for (int s = klsVX9; s < MaxSources; ++s) {
        const auto source = static_cast<KLogSource>(s);
        text += std::string("\n[") + GetStringKLogSource(source) + "]\nValue=true\n";
        const char* const* options = GetOptionsKLogSource(source);
        for (const char* const* option = options ? options : KLogUniqueOption; **option; ++option)
            text += std::string(*option) + "=true\n";
    }
    return text;
}

// A loopback TCP port that this process holds bound, never listening, until
// it ends: a connection to it is refused as at a closed port, and no other
// program of the host can listen there, as one could on a port found free
// and let go before the programs reach for it. 0 when none could be bound.
inline uint16_t HeldClosedPort() {
    static const uint16_t port = [] {
        const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (holder < 0 || bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return uint16_t(0);
        return ntohs(at.sin_port);  // the holder stays open
    }();
    return port;
}
}  // namespace detail

// The port written: one where nothing listens while this process runs.
inline uint16_t UseFreeLogPort(const std::string& workDir = KTestEnvironment::Get().WorkDir()) {
    const std::string path = workDir + "/config/klog.cfg";
    const bool absent = !std::filesystem::exists(path);
    std::string text = KTestEnvironment::ReadFile(path);
    const uint16_t port = detail::HeldClosedPort();
    detail::SetKlogKey(text, "RemoteLogPort", std::to_string(port), true);
    detail::SetKlogKey(text, "RemoteLogHost", "", false);
    if (absent)
        text += detail::EverySourceInFull();
    KTestEnvironment::WriteFile(path, text);
    return port;
}

}  // namespace rozozi::test
