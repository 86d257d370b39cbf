#pragma once
// Fetching of the hardware files from the boot server: the module's TFTP
// client fetches the file, whose last 4 bytes are the boot server's CRC-32
// trailer (big-endian, zlib's CRC-32 over the bytes before it); a file
// takes its place only once its trailer matched and has been removed.

#include <cstdint>

#include "ROzozi/KLogMessage.h"
#include "ROzozi/kstring.h"

namespace rozozi {
class KRemoteLogClient;
}
class KBootManifest;

// The error report of the downloader: the system log, and the log server
// ("ERROR: " + text) when the process logs remotely.
class KErrLogger {
public:
    explicit KErrLogger(rozozi::kstring name, rozozi::KRemoteLogClient* client = nullptr)
        : name(std::move(name)), client(client) {}
    virtual ~KErrLogger() = default;

    void Error(const rozozi::kstring& text);

protected:
    // Whether the process logs to a log server, and the hand-over of one
    // record to its client.
    virtual bool Remote() const { return client != nullptr; }
    virtual void Send(rozozi::KLogMessage& record);

    rozozi::kstring name;
    rozozi::KRemoteLogClient* client;
};

class KFileDownloader {
public:
    // Results of Download.
    static constexpr int Fetched = 0, NoHostOrFile = 1, BadCrc = 2, TransferFailed = 3;

    // With a manifest, a fetched file must also be listed in it with its
    // sum (a file that is not counts as a failed check).
    explicit KFileDownloader(KErrLogger* logger, const KBootManifest* manifest = nullptr);

    // Up to attempts fetches of file (its path, also the name asked from
    // the server) from host, pauseUs microseconds after each failed one.
    int Download(int attempts, uint32_t pauseUs, const rozozi::kstring& host,
                 const rozozi::kstring& file);
    // Runs the TFTP client into the local path; 0 when it ended with status
    // 0, else -1 (its error output reported).
    int RunTftp(const rozozi::kstring& host, const rozozi::kstring& file,
                const rozozi::kstring& local);
    // 1 when the file's trailer matches (the trailer is removed either way),
    // 0 when it does not or the file cannot be checked.
    int CheckCrc(const rozozi::kstring& file);

private:
    bool Listed(const rozozi::kstring& file, const std::string& path);

    KErrLogger* logger;
    const KBootManifest* manifest;
};
