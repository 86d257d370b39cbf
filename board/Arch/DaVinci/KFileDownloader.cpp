#include "board/Arch/DaVinci/KFileDownloader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "ROzozi/KRemoteLogClient.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "ROzozi/KSysLog.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"

extern char** environ;

namespace {
constexpr size_t kErrorTextBytes = 79;
constexpr size_t kBlock = 128;
constexpr const char* kPartSuffix = ".part";
}  // namespace

void KErrLogger::Error(const rozozi::kstring& text) {
    SysLog(klError, text.c_str());
    if (!Remote())
        return;
    rozozi::KLogMessage record(name, "ERROR: " + text + "\n");
    Send(record);
}

void KErrLogger::Send(rozozi::KLogMessage& record) {
    client->SendLog(record, false);
}

KFileDownloader::KFileDownloader(KErrLogger* logger, const KBootManifest* manifest)
    : logger(logger), manifest(manifest) {}

bool KFileDownloader::Listed(const rozozi::kstring& file, const std::string& path) {
    if (!manifest || manifest->Check(file, path))
        return true;
    if (logger)
        logger->Error("File '" + file + "' does not match the signed boot manifest");
    return false;
}

int KFileDownloader::Download(int attempts, uint32_t pauseUs, const rozozi::kstring& host,
                              const rozozi::kstring& file) {
    if (host.empty() || file.empty())
        return NoHostOrFile;
    board::KModuleSystem& system = board::KModuleSystem::Current();
    const std::string path = system.Path(file);
    // The fetch lands beside the file; only a checked one replaces it.
    const std::string part = path + kPartSuffix;
    int result = TransferFailed;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (RunTftp(host, file, part) == 0) {
            if (CheckCrc(part) == 1 && Listed(file, part) &&
                rename(part.c_str(), path.c_str()) == 0)
                return Fetched;
            result = BadCrc;
        } else {
            result = TransferFailed;
        }
        unlink(part.c_str());
        system.Sleep(pauseUs / 1000);
    }
    return result;
}

int KFileDownloader::RunTftp(const rozozi::kstring& host, const rozozi::kstring& file,
                             const rozozi::kstring& local) {
    if (host.empty() || file.empty())
        return -1;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    const char* const arguments[] = {"tftp", "-g",         "-l",         local.c_str(),
                                     "-r",   file.c_str(), host.c_str(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, "tftp", &actions, nullptr,
                                     const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    rozozi::kstring errorText;
    int status = 0;
    if (spawned != 0) {
        // What the client's start would have written into the pipe.
        errorText = rozozi::kstring("Error starting tftp, ") + strerror(spawned) + "\n";
    } else {
        pid_t waited;
        do
            waited = waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited < 0 || WIFSIGNALED(status)) {
            close(pipeEnds[0]);
            return -1;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            close(pipeEnds[0]);
            return 0;
        }
        char text[kErrorTextBytes + 1];
        const ssize_t got = read(pipeEnds[0], text, kErrorTextBytes);
        errorText.assign(text, got > 0 ? size_t(got) : 0);
    }
    close(pipeEnds[0]);
    if (errorText.size() > kErrorTextBytes)
        errorText.resize(kErrorTextBytes);
    if (logger)
        logger->Error("Error retrieving tftp file, " + errorText);
    return -1;
}

int KFileDownloader::CheckCrc(const rozozi::kstring& file) {
    // A file that cannot be read, or is too short for a trailer, is no
    // checked file.
    FILE* in = file.empty() ? nullptr : fopen(file.c_str(), "rb");
    if (!in)
        return 0;
    struct stat info {};
    if (fstat(fileno(in), &info) != 0 || info.st_size < 4) {
        fclose(in);
        return 0;
    }
    const off_t data = info.st_size - 4;
    uLong c = crc32(0L, Z_NULL, 0);
    uint8_t block[kBlock];
    for (off_t done = 0; done < data;) {
        const size_t want = size_t(std::min<off_t>(kBlock, data - done));
        if (fread(block, 1, want, in) != want) {
            fclose(in);
            return 0;
        }
        c = crc32(c, block, uInt(want));
        done += off_t(want);
    }
    uint8_t trailer[4];
    const bool complete = fread(trailer, 1, 4, in) == 4;
    fclose(in);
    if (!complete || truncate(file.c_str(), data) != 0)
        return 0;
    const uint32_t stored = uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 |
                            uint32_t(trailer[2]) << 8 | trailer[3];
    return stored == uint32_t(c) ? 1 : 0;
}
