#include "VX9/KConfigBackup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>

#include "ROzozi/KBaseException.h"
#include "VX9/KStdioFile.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KTime.h"
#include "VX9/KMonitor.h"

namespace {

bool SameFolder(const rozozi::kstring& a, const rozozi::kstring& b) {
    std::error_code ignored;
    return std::filesystem::equivalent(a.c_str(), b.c_str(), ignored);
}

void CopyStream(FILE* from, FILE* to) {
    char chunk[8192];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), from)) > 0) {
        if (fwrite(chunk, 1, n, to) != n)
            throw KBaseException("write error (errno=%d)", errno);
    }
}

// The configuration holds secrets (community strings, PINs, account
// passwords): a copy is never more open than its original, whatever the
// umask or an earlier copy's mode. Others may write the log folder: a link
// or another user's file at a copy's name is refused, never written through.
FILE* OpenCopy(int folder, const rozozi::kstring& name, mode_t originalMode,
               rozozi::kstring& refusal) {
    const mode_t mode = originalMode & 0666;
    const int fd = rozozi::file::OpenOwnFileAt(folder, name, O_WRONLY | O_CREAT | O_TRUNC, mode,
                                               refusal);
    if (fd < 0)
        return nullptr;
    FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file)
        close(fd);
    return file;
}

// Backup folders are the owner's alone, for the same reason; one that a link
// or another user's folder stands for is not used.
rozozi::file::KFd OpenPrivateFolder(int parent, const rozozi::kstring& name) {
    rozozi::file::KFd folder = rozozi::file::MakeFolderAt(parent, name.c_str(), 0700);
    struct stat info;
    if (!folder.IsOpen() || fstat(folder.Get(), &info) != 0 || info.st_uid != geteuid() ||
        fchmod(folder.Get(), 0700) != 0)
        return rozozi::file::KFd();
    return folder;
}

}  // namespace

void KConfigBackup::Copy(const char* extension, const char* folder) {
    const rozozi::kstring source =
        rozozi::fstring("%s%s/", KHostSystem::GetWorkDirectory(), folder);
    const rozozi::kstring logFolder = KLogger::GetLogDirectory();
    rozozi::time::KSystemTime t{};
    KLogger::GetStartTime(t);
    const rozozi::kstring backupName =
        rozozi::fstring("%04d%02d%02d-%02d%02d%02d.%s-bkp", t.year, t.month, t.day, t.hour,
                        t.minute, t.second, folder);
    const rozozi::kstring backup = logFolder + "old/" + backupName + "/";
    const rozozi::kstring current = logFolder + folder + "/";

    rozozi::file::KFd logs(open(logFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    rozozi::file::KFd old = logs.IsOpen() ? rozozi::file::MakeFolderAsParent(logs.Get(), "old")
                                          : rozozi::file::KFd();
    const Folders to{old.IsOpen() ? OpenPrivateFolder(old.Get(), backupName) : rozozi::file::KFd(),
                     backup,
                     logs.IsOpen() ? OpenPrivateFolder(logs.Get(), folder) : rozozi::file::KFd(),
                     current};
    if (!to.backup.IsOpen() || !to.current.IsOpen()) {
        monitor.Warning("Could not create backup directory for configuration files");
        return;
    }
    if (SameFolder(backup, source) || SameFolder(current, source)) {
        monitor.Warning(
            "Could not proceed with backup. Source and destination directories are the same [ %s ]",
            backup.c_str());
        return;
    }
    char name[NAME_MAX + 1] = {};
    int found = 0;
    void* listing = KHostSystem::FindFirst(source.c_str(), extension, name, &found);
    if (found != 0) {
        monitor.ApiLog().Info("No files to backup [source: %s, file: %s] (0x%X-0x%X)",
                              source.c_str(), extension, static_cast<unsigned>(found),
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(listing)));
        KHostSystem::FindClose(listing);
        return;
    }
    try {
        do {
            CopyFile(source.c_str(), to, name);
        } while (KHostSystem::FindNext(listing, extension, name) == 0);
    } catch (const KBaseException& e) {
        monitor.Warning("Error while copying configuration files [%s]", e.what());
    }
    KHostSystem::FindClose(listing);
}

void KConfigBackup::CopyFile(const char* source, const Folders& to, const char* name) {
    const rozozi::kstring from = rozozi::fstring("%s/%s", source, name);
    KStdioFile in(fopen(from.c_str(), "rb"));
    if (!in) {
        monitor.Warning("Error opening source file (%s)", from.c_str());
        return;
    }
    struct stat original {};
    if (fstat(fileno(in.get()), &original) != 0) {
        monitor.Warning("Error reading the mode of source file (%s)", from.c_str());
        return;
    }
    CopyTo(in.get(), to.backup.Get(), to.backupPath + name, name, original.st_mode,
           "Error opening destination file (%s)");
    rewind(in.get());
    CopyTo(in.get(), to.current.Get(), to.currentPath + name, name, original.st_mode,
           "Error opening common destination file (%s)");
}

void KConfigBackup::CopyTo(FILE* in, int folder, const rozozi::kstring& path, const char* name,
                           mode_t mode, const char* failure) {
    rozozi::kstring refusal;
    if (KStdioFile out{OpenCopy(folder, name, mode, refusal)})
        CopyStream(in, out.get());
    else if (refusal.empty())
        monitor.Warning(failure, path.c_str());
    else
        monitor.Warning("Refused to open %s (%s)", path.c_str(), refusal.c_str());
}
