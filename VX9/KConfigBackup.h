#pragma once
// The backup of the configuration files at the load of the library: every
// file of one extension in a folder of the work directory is copied into a
// dated folder under old/ of the log folder and into a current copy in the
// log folder. Every failure is a warning; the load goes on.

class KMonitor;

class KConfigBackup {
public:
    explicit KConfigBackup(KMonitor& monitor) : monitor(monitor) {}
    void Copy(const char* extension, const char* folder);

private:
    void CopyFile(const char* source, const char* backup, const char* current, const char* name);

    KMonitor& monitor;
};
