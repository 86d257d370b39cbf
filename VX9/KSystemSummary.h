#pragma once
// The system summary: at every start one report is appended to sysinfo.log
// in the log folder: boot times and version, installed package, kernel,
// every device's description and the CT-bus roles.

#include <cstdio>

#include "ROzozi/kstring.h"

class KApiDeviceManager;

class KSystemSummary {
public:
    KSystemSummary(const rozozi::kstring& banner, KApiDeviceManager* devices)
        : banner(banner), devices(devices) {}
    // Throws KBaseException "Could not save file %s (errno=%d)".
    void Save();
    // Appends one line as given.
    static void Append(const rozozi::kstring& text);
    static rozozi::kstring FileName();

private:
    void WriteBootInformation(FILE* file);
    void WriteEnvironment(FILE* file);
    void WriteDevices(FILE* file);

    const rozozi::kstring& banner;
    KApiDeviceManager* devices;
};
