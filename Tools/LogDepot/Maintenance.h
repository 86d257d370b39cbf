#pragma once
// Keeps the log folder in order, in cycles a minute apart: entries idle for
// a day move into old/ (made when missing), what lies in old/ is compressed
// (folders archived first), and when all logs together reach MaxTotalLogSize
// the oldest files of old/ are deleted. A file some process holds open is
// never moved or compressed. Others may write the log folder: links and
// special files are left alone, every step acts through the descriptor of
// the folder holding the entry, and a compressed file is no more open than
// its original.

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ROzozi/KFolderAt.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

namespace logdepot {

class Maintenance {
public:
    static constexpr uint32_t IdleSeconds = 86400;
    static constexpr unsigned CycleMs = 60000;

    // The worker of the process's log folder.
    static Maintenance& Me();
    // A worker of any folder (tests).
    explicit Maintenance(const rozozi::kstring& folder);
    ~Maintenance();

    // Starts the worker thread once.
    void Run();
    // Stops the worker: a cycle under way ends its steps first.
    void Terminate();

    void MoveStep();
    void CompressStep();
    void DeleteStep();
    // Deletes against the given limit instead of MaxTotalLogSize.
    void DeleteStep(uint64_t limit);
    void RunCycle();

    static bool IsFileBusy(const rozozi::kstring& path);

    using Entry = std::pair<struct stat, rozozi::kstring>;
    static bool stat_less_by_mtime(const Entry& a, const Entry& b);

    // Lists every file below a folder with its size and status.
    struct ListAction {
        uint64_t total = 0;
        std::vector<Entry> files;
        void operator()(const rozozi::kstring& path, const struct stat& info);
    };

private:
    void WorkerThread();
    void RemoveListed(const rozozi::kstring& path, const struct stat& listed);
    // The log folder, opened; its resolved path in path.
    rozozi::file::KFd OpenTop(rozozi::kstring& path);

    rozozi::kstring folder;
    KLogger logger;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread worker;
};

}  // namespace logdepot
