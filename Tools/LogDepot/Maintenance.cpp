/*
 * Keeps the log folder within its size limit from one worker thread. Each cycle moves idle entries
 * of the log folder into its subfolder old, compresses what lies there, and then deletes the
 * oldest files of old while the total is above the limit. The steps share no lists: each opens the
 * folders again and works from what it finds, so whatever one cycle skips is looked at again in
 * the next. The mutex guards only the starting and stopping of the worker, not the work on files.
 */
#include "Tools/LogDepot/Maintenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "ROzozi/KEnumerateFiles.h"
#include "ROzozi/KExec.h"
#include "ROzozi/KFile.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KTarFile.h"
#include "ROzozi/KZipFile.h"

namespace logdepot {

namespace {

constexpr int AllOptions = -1;

// Names that stay in the log folder however old they are. The entry "old" has to be here, or the
// destination would itself be a candidate for the move. The match is exact: messages.log stays,
// while messages.log.1 may be moved.
const char* const KeptNames[] = {"config",    "old",         "sysinfo.log", "messages.log",
                                 "crash.log", "channel.log", "softpbx.log", "endpoint.log"};

bool Kept(const rozozi::kstring& name) {
    return std::any_of(std::begin(KeptNames), std::end(KeptNames),
                       [&](const char* kept) { return name == kept; });
}

// The cutoff itself still counts as recent: with a cutoff of 1000, a file time of 1000 is recent
// and 999 is not.
bool Recent(const struct stat& info, uint32_t cutoff) {
    return uint32_t(info.st_mtime) >= cutoff;
}

// The old folder of the log folder, made when missing with the log
// folder's own mode; closed when it cannot be made or is not a folder (a
// link is not one).
rozozi::file::KFd OpenOldFolder(int logFolder, KLogger& logger) {
    rozozi::file::KFd old = rozozi::file::MakeFolderAsParent(logFolder, "old");
    if (!old.IsOpen())
        logger.Warning("Could not open the folder old of the log folder (%s)", strerror(errno));
    return old;
}

class MoveAction {
public:
    MoveAction(uint32_t cutoff, int old)
        : logger(klsKLogger, AllOptions, "MOVE", "logdepot", 16), cutoff(cutoff), old(old) {}

    void operator()(const rozozi::kstring& path, const struct stat& info,
                    const rozozi::file::KWalkEntry& entry) {
        if (Recent(info, cutoff) || Kept(entry.name))
            return;
        // The tests of time and name come first because this one may start a fuser process for
        // each file. A folder must have an old time of its own and also pass FolderIdle, since
        // writing to a file inside does not change the folder's time.
        if (S_ISDIR(info.st_mode) ? !FolderIdle(path, entry) : Maintenance::IsFileBusy(path))
            return;
        const rozozi::kstring target = rozozi::file::FreeNameAt(old, entry.name);
        const rozozi::kstring shown = rozozi::fstring(
            "%s/old/%s", rozozi::file::DirectoryPart(path).c_str(), target.c_str());
        logger.Trace("(%s) -> (%s)", path.c_str(), shown.c_str());
        // Never over an entry that appeared meanwhile; a failed move is
        // tried again in the next cycle.
        if (renameat2(entry.folder, entry.name, old, target.c_str(), RENAME_NOREPLACE) != 0)
            logger.Warning("Could not move %s to %s (%s)", path.c_str(), shown.c_str(),
                           strerror(errno));
    }

private:
    // No file below it recent, none open.
    bool FolderIdle(const rozozi::kstring& path, const rozozi::file::KWalkEntry& entry) {
        rozozi::file::KFd inside = rozozi::file::OpenFolderAt(entry.folder, entry.name);
        // A folder that cannot be opened counts as in use and stays where it is.
        if (!inside.IsOpen())
            return false;
        Maintenance::ListAction list;
        rozozi::file::EnumerateFilesAt(inside.Get(), path, "", list, true);
        // All times are compared before the first fuser call, so one recent file spares the
        // processes for the others. A folder without files passes both loops and is moved.
        for (const auto& [info, file] : list.files)
            if (Recent(info, cutoff))
                return false;
        for (const auto& [info, file] : list.files)
            if (Maintenance::IsFileBusy(file))
                return false;
        return true;
    }

    KLogger logger;
    uint32_t cutoff;
    int old;
};

struct ZipAction {
    void operator()(const rozozi::kstring& path, const struct stat& info,
                    const rozozi::file::KWalkEntry& entry) {
        if (S_ISDIR(info.st_mode)) {
            ArchiveFolder(path, entry);
            return;
        }
        const rozozi::kstring name = entry.name;
        // The last dot decides: a.log.gz is skipped as already compressed, while a.gz.1 and a name
        // without a dot go on. Without this test each cycle would compress its own results again.
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && name.compare(dot, 3, ".gz") == 0)
            return;
        if (Maintenance::IsFileBusy(path))
            return;
        rozozi::zip::ZipFileAt(entry.folder, name, path);
    }

    // The folder as one tar file, compressed, that no one may read who could
    // not read each file it holds.
    static void ArchiveFolder(const rozozi::kstring& path, const rozozi::file::KWalkEntry& entry) {
        // The archive stays root's: its files may be of several owners.
        rozozi::file::KFd inside = rozozi::file::OpenFolderAt(entry.folder, entry.name);
        if (!inside.IsOpen())
            return;
        const rozozi::kstring tar =
            rozozi::file::FreeNameAt(entry.folder, rozozi::kstring(entry.name) + ".tar");
        const rozozi::kstring shown = rozozi::file::DirectoryPart(path) + "/" + tar;
        {
            // Created with 0600 so that no other user can read the archive while it fills; the
            // final mode is known only once the whole tree is appended. The mask leaves read and
            // write bits only: 0750 would become 0640.
            rozozi::tar::KTarFile archive(entry.folder, tar, 0600, shown);
            archive.SetMode(archive.AppendTreeAt(inside.Get(), path) & 0666);
            archive.Close();
        }
        rozozi::zip::ZipFileAt(entry.folder, tar, shown);
        // Comes last, so that an exception while archiving or compressing leaves the original
        // folder in place.
        rozozi::file::RemoveTreeAt(entry.folder, entry.name);
    }
};

}  // namespace

// The object is never deleted, so its destructor does not end the worker at exit; that takes an
// explicit Terminate.
Maintenance& Maintenance::Me() {
    static auto* me = new Maintenance(KLogger::GetLogDirectory());
    return *me;
}

Maintenance::Maintenance(const rozozi::kstring& f)
    : folder(f), logger(klsKLogger, AllOptions, "MAINT", "logdepot", 16) {}

Maintenance::~Maintenance() {
    Terminate();
}

// A second call while a worker exists changes nothing. After Terminate has joined the worker, a
// new call clears stop and starts another.
void Maintenance::Run() {
    std::lock_guard<std::mutex> hold(mutex);
    if (worker.joinable())
        return;
    stop = false;
    worker = std::thread(&Maintenance::WorkerThread, this);
}

void Maintenance::Terminate() {
    {
        // Set under the mutex, so the change cannot fall between the worker's test of stop and its
        // wait, where the notification would be lost.
        std::lock_guard<std::mutex> hold(mutex);
        stop = true;
    }
    wake.notify_all();
    // Joined without the mutex, which the worker needs in order to see stop. A thread cannot join
    // itself, hence the comparison of ids.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

void Maintenance::WorkerThread() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (stop)
                return;
        }
        // Runs without the mutex: Terminate can set stop meanwhile, but its join lasts until the
        // cycle is over.
        RunCycle();
        std::unique_lock<std::mutex> hold(mutex);
        wake.wait_for(hold, std::chrono::milliseconds(CycleMs), [&] { return stop; });
    }
}

// The order matters: files moved now can be compressed in the same cycle, and the deletion then
// counts the compressed sizes. An exception skips the remaining steps of this cycle only; let out
// of the thread function, it would end the process.
void Maintenance::RunCycle() {
    try {
        MoveStep();
        CompressStep();
        DeleteStep();
    } catch (const std::exception& e) {
        logger.Error("Error in Maintenance worker Thread: %s", e.what());
    } catch (...) {
        logger.Error("Unknown error in Maintenance worker thread.");
    }
}

rozozi::file::KFd Maintenance::OpenTop(rozozi::kstring& path) {
    // The log folder is a configured place and may itself be a link.
    path = rozozi::file::FullPath(folder);
    rozozi::file::KFd top(path.empty() ? -1
                                       : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.IsOpen())
        logger.Warning("Could not open the log folder %s (%s)", folder.c_str(), strerror(errno));
    return top;
}

void Maintenance::MoveStep() {
    rozozi::kstring path;
    rozozi::file::KFd top = OpenTop(path);
    rozozi::file::KFd old = top.IsOpen() ? OpenOldFolder(top.Get(), logger) : rozozi::file::KFd();
    if (!old.IsOpen())
        return;
    MoveAction move(uint32_t(time(nullptr)) - IdleSeconds, old.Get());
    rozozi::file::EnumerateFilesAt(top.Get(), path, "", move, false);
}

void Maintenance::CompressStep() {
    rozozi::kstring path;
    rozozi::file::KFd top = OpenTop(path);
    rozozi::file::KFd old = top.IsOpen() ? OpenOldFolder(top.Get(), logger) : rozozi::file::KFd();
    if (!old.IsOpen())
        return;
    ZipAction zip;
    rozozi::file::EnumerateFilesAt(old.Get(), path + "/old", "", zip, false);
}

void Maintenance::DeleteStep() {
    DeleteStep(KLogger::MaxTotalLogSize());
}

void Maintenance::DeleteStep(uint64_t limit) {
    rozozi::kstring top;
    rozozi::file::KFd topFolder = OpenTop(top);
    if (!topFolder.IsOpen())
        return;
    ListAction list;
    rozozi::file::EnumerateFilesAt(topFolder.Get(), top, "", list, true);
    // Oldest first; files with the same second keep the order in which they were listed.
    std::stable_sort(list.files.begin(), list.files.end(), stat_less_by_mtime);
    if (list.total < limit)
        return;
    logger.Trace("Totalsize %lld > maxsize %lld... removing older files",
                 static_cast<long long>(list.total), static_cast<long long>(limit));
    // Files outside old count towards the total but are never deleted, so the total can stay above
    // the limit when old has too little to give. The closing slash keeps a sibling such as old2
    // from matching.
    const std::string inside = top + "/old/";
    uint64_t remaining = list.total;
    std::vector<Entry> marked;
    // With a total of 130, a limit of 100 and files of 20, 15 and 10 in old, oldest first, the
    // first two are marked (110, then 95) and the third is kept. A total equal to the limit marks
    // nothing.
    for (const auto& [info, path] : list.files) {
        if (remaining <= limit)
            break;
        if (path.compare(0, inside.size(), inside) != 0)
            continue;
        marked.emplace_back(info, path);
        remaining -= uint64_t(info.st_size);
    }
    for (const auto& [info, path] : marked) {
        logger.Trace("Deleting %s", path.c_str());
        RemoveListed(path, info);
    }
}

// Time passes between listing and deleting, so the name may by now be gone or belong to another
// file; both end in the warning. The size was already subtracted in DeleteStep, so a file skipped
// here is made up for in a later cycle at the earliest.
void Maintenance::RemoveListed(const rozozi::kstring& path, const struct stat& listed) {
    // Reached again from the log folder without following a link, and only
    // when it is still the file listed.
    rozozi::kstring name;
    rozozi::file::KFd parent = rozozi::file::OpenParentBelow(folder, path, name);
    struct stat now;
    if (!parent.IsOpen() || !rozozi::file::StatAt(parent.Get(), name.c_str(), now) ||
        !rozozi::file::SameFile(now, listed) || !S_ISREG(now.st_mode)) {
        logger.Warning("Did not delete %s: no longer the file listed", path.c_str());
        return;
    }
    if (unlinkat(parent.Get(), name.c_str(), 0) != 0)
        logger.Warning("Could not delete %s (%s)", path.c_str(), strerror(errno));
}

bool Maintenance::IsFileBusy(const rozozi::kstring& path) {
    // fuser prints the ids of the processes holding the file on its standard
    // output, nothing when none does. No shell: the path is one argument.
    return !rozozi::Exec(std::vector<rozozi::kstring>{"fuser", rozozi::file::FullPath(path)})
                .empty();
}

bool Maintenance::stat_less_by_mtime(const Entry& a, const Entry& b) {
    return int64_t(a.first.st_mtime) < int64_t(b.first.st_mtime);
}

void Maintenance::ListAction::operator()(const rozozi::kstring& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        return;
    // Adds the length of the file, not the disk blocks it occupies; DeleteStep subtracts the same
    // measure.
    total += uint64_t(info.st_size);
    files.emplace_back(info, path);
}

}  // namespace logdepot
