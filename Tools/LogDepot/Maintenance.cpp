#include "Tools/LogDepot/Maintenance.h"

#include <algorithm>
#include <cstdio>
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

const char* const KeptNames[] = {"config",    "old",         "sysinfo.log", "messages.log",
                                 "crash.log", "channel.log", "softpbx.log", "endpoint.log"};

bool Kept(const rozozi::kstring& name) {
    return std::any_of(std::begin(KeptNames), std::end(KeptNames),
                       [&](const char* kept) { return name == kept; });
}

bool Recent(const struct stat& info, uint32_t cutoff) {
    return uint32_t(info.st_mtime) >= cutoff;
}

class MoveAction {
public:
    explicit MoveAction(uint32_t cutoff)
        : logger(klsKLogger, AllOptions, "MOVE", "logdepot", 16), cutoff(cutoff) {}

    void operator()(const rozozi::kstring& path, const struct stat& info) {
        if (Recent(info, cutoff) || Kept(rozozi::file::FilenamePart(path)))
            return;
        if (S_ISDIR(info.st_mode) ? !FolderIdle(path) : Maintenance::IsFileBusy(path))
            return;
        const rozozi::kstring target = rozozi::file::UniquifyFilename(
            rozozi::fstring("%s/old/%s", rozozi::file::DirectoryPart(path).c_str(),
                            rozozi::file::FilenamePart(path).c_str()));
        logger.Trace("(%s) -> (%s)", path.c_str(), target.c_str());
        // A failed rename is tried again in the next cycle.
        (void)rename(path.c_str(), target.c_str());
    }

private:
    // No file below it recent, none open.
    bool FolderIdle(const rozozi::kstring& path) {
        Maintenance::ListAction list;
        rozozi::file::EnumerateFiles(path, "", list, true);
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
};

struct ZipAction {
    void operator()(const rozozi::kstring& path, const struct stat& info) {
        if (S_ISDIR(info.st_mode)) {
            const rozozi::kstring tar = rozozi::file::UniquifyFilename(path + ".tar");
            {
                rozozi::tar::KTarFile archive(tar, true);
                archive.AppendTree(path);
                archive.Close();
            }
            rozozi::zip::ZipFile(tar);
            KHostSystem::RemoveDirectory(path.c_str());
            return;
        }
        const auto dot = path.rfind('.');
        if (dot != std::string::npos && path.compare(dot, 3, ".gz") == 0)
            return;
        if (Maintenance::IsFileBusy(path))
            return;
        rozozi::zip::ZipFile(path);
    }
};

}  // namespace

Maintenance& Maintenance::Me() {
    static auto* me = new Maintenance(KLogger::GetLogDirectory());
    return *me;
}

Maintenance::Maintenance(const rozozi::kstring& f)
    : folder(f), logger(klsKLogger, AllOptions, "MAINT", "logdepot", 16) {}

Maintenance::~Maintenance() {
    Terminate();
}

void Maintenance::Run() {
    std::lock_guard<std::mutex> hold(mutex);
    if (worker.joinable())
        return;
    stop = false;
    worker = std::thread(&Maintenance::WorkerThread, this);
}

void Maintenance::Terminate() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        stop = true;
    }
    wake.notify_all();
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
        RunCycle();
        std::unique_lock<std::mutex> hold(mutex);
        wake.wait_for(hold, std::chrono::milliseconds(CycleMs), [&] { return stop; });
    }
}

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

void Maintenance::MoveStep() {
    MoveAction move(uint32_t(time(nullptr)) - IdleSeconds);
    rozozi::file::EnumerateFiles(folder, "", move, false);
}

void Maintenance::CompressStep() {
    ZipAction zip;
    rozozi::file::EnumerateFiles(rozozi::fstring("%s/old/", folder.c_str()), "", zip, false);
}

void Maintenance::DeleteStep() {
    DeleteStep(KLogger::MaxTotalLogSize());
}

void Maintenance::DeleteStep(uint64_t limit) {
    ListAction list;
    rozozi::file::EnumerateFiles(folder, "", list, true);
    std::stable_sort(list.files.begin(), list.files.end(), stat_less_by_mtime);
    if (list.total < limit)
        return;
    logger.Trace("Totalsize %lld > maxsize %lld... removing older files",
                 static_cast<long long>(list.total), static_cast<long long>(limit));
    const rozozi::kstring old = rozozi::file::FullPath(rozozi::fstring("%s/old/", folder.c_str()));
    if (old.empty())
        return;
    const std::string inside = old.back() == '/' ? std::string(old) : old + "/";
    uint64_t remaining = list.total;
    std::vector<rozozi::kstring> marked;
    for (const auto& [info, path] : list.files) {
        if (remaining <= limit)
            break;
        if (path.compare(0, inside.size(), inside) != 0)
            continue;
        marked.push_back(path);
        remaining -= uint64_t(info.st_size);
    }
    for (const auto& path : marked) {
        logger.Trace("Deleting %s", path.c_str());
        KHostSystem::RemoveFile(path.c_str());
    }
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
    total += uint64_t(info.st_size);
    files.emplace_back(info, path);
}

}  // namespace logdepot
