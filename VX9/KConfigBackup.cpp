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
// umask or an earlier copy's mode.
FILE* OpenCopy(const rozozi::kstring& path, mode_t originalMode) {
    const mode_t mode = originalMode & 0666;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return nullptr;
    FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file)
        close(fd);
    return file;
}

// Backup folders are the owner's alone, for the same reason.
bool MakePrivateFolder(const rozozi::kstring& path) {
    return KHostSystem::MakeDirectory(path.c_str()) == 0 && chmod(path.c_str(), 0700) == 0;
}

}  // namespace

void KConfigBackup::Copy(const char* extension, const char* folder) {
    const rozozi::kstring source =
        rozozi::fstring("%s%s/", KHostSystem::GetWorkDirectory(), folder);
    const rozozi::kstring logFolder = KLogger::GetLogDirectory();
    rozozi::time::KSystemTime t{};
    KLogger::GetStartTime(t);
    const rozozi::kstring backup =
        logFolder + rozozi::fstring("old/%04d%02d%02d-%02d%02d%02d.%s-bkp/", t.year, t.month, t.day,
                                    t.hour, t.minute, t.second, folder);
    const rozozi::kstring current = logFolder + folder + "/";

    if (!MakePrivateFolder(backup) || !MakePrivateFolder(current)) {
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
            CopyFile(source.c_str(), backup.c_str(), current.c_str(), name);
        } while (KHostSystem::FindNext(listing, extension, name) == 0);
    } catch (const KBaseException& e) {
        monitor.Warning("Error while copying configuration files [%s]", e.what());
    }
    KHostSystem::FindClose(listing);
}

void KConfigBackup::CopyFile(const char* source, const char* backup, const char* current,
                             const char* name) {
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
    const rozozi::kstring backupFile = rozozi::kstring(backup) + name;
    if (KStdioFile out{OpenCopy(backupFile, original.st_mode)})
        CopyStream(in.get(), out.get());
    else
        monitor.Warning("Error opening destination file (%s)", backupFile.c_str());
    rewind(in.get());
    const rozozi::kstring currentFile = rozozi::kstring(current) + name;
    if (KStdioFile out{OpenCopy(currentFile, original.st_mode)})
        CopyStream(in.get(), out.get());
    else
        monitor.Warning("Error opening common destination file (%s)", currentFile.c_str());
}
