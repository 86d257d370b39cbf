/*
 * Writes the system report as plain text to a log file opened in append mode. Save opens the file
 * once and passes the stream through the boot, environment and device sections in turn; the device
 * section ends with the CT-bus roles, gathered from the same device manager. Append adds a single
 * line and needs no summary object. Both open the file through OpenForAppend and close it on
 * return, so it is not held open between calls.
 */
#include "VX9/KSystemSummary.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigReader.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KTime.h"
#include "VX9/KStdioFile.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

namespace {

void Rule(FILE* file, char c, int count) {
    for (int i = 0; i < count; ++i)
        fputc(c, file);
    fputc('\n', file);
}

void Heading(FILE* file, const char* title, int rule) {
    fprintf(file, "\n%s\n", title);
    Rule(file, '-', rule);
}

void DateTime(FILE* file, const char* label, const rozozi::time::KSystemTime& t) {
    fprintf(file, "%s%02d/%02d/%04d - %02d:%02d:%02d\n", label, t.day, t.month, t.year, t.hour,
            t.minute, t.second);
}

// Callers get an open file or an exception, so they use the stream without testing it.
KStdioFile OpenForAppend() {
    const rozozi::kstring name = KSystemSummary::FileName();
    KStdioFile file(fopen(name.c_str(), "a"));
    if (!file)
        throw KBaseException("Could not save file %s (errno=%d)", name.c_str(), errno);
    return file;
}

// The first line of the kernel's version text, read once per process.
const rozozi::kstring* KernelVersion() {
    // The static initialiser runs once even with several threads. A failed read is kept as null
    // too and is not tried again. The string is never deleted, so the pointer stays valid for the
    // life of the process.
    static const rozozi::kstring* version = []() -> const rozozi::kstring* {
        KStdioFile file(fopen("/proc/version", "r"));
        char line[1024];
        if (!file || !fgets(line, sizeof(line), file.get()))
            return nullptr;
        // Without a newline in the buffer, strcspn gives the full length and the write only
        // replaces the terminator.
        line[strcspn(line, "\n")] = '\0';
        return new rozozi::kstring(line);
    }();
    return version;
}

// Which boards carry a CT-bus interface: the first one and the slaves.
struct KCtBusBoards {
    KApiDevice* first = nullptr;
    int slaves = 0;
};

KCtBusBoards FindCtBusBoards(KApiDeviceManager& devices) {
    KCtBusBoards boards;
    for (unsigned i = 0; i < devices.GetDeviceCount(); ++i) {
        KApiDevice* device = devices.GetDevice(i);
        // Boards that are not mixer devices, or that return no H100 view, are passed over and
        // count neither as first nor as slave.
        const KH100View* h100 = device->IsMixerDevice() ? device->GetH100() : nullptr;
        if (!h100)
            continue;
        if (!boards.first)
            boards.first = device;
        if (!h100->master)
            ++boards.slaves;
    }
    return boards;
}

// A negative index means that no board has the role, and then none is printed. Otherwise format
// must take two integers, the device index and its serial number, and bring its own newline.
void RoleLine(FILE* file, KApiDeviceManager& devices, const char* format, int index,
              const char* none) {
    if (index < 0)
        fprintf(file, "%s\n", none);
    else
        fprintf(file, format, index, devices.GetDevice(static_cast<unsigned>(index))->GetSerial());
}

void WriteCtBus(FILE* file, KApiDeviceManager& devices) {
    const KCtBusBoards boards = FindCtBusBoards(devices);
    // Without any CT-bus board the whole section is left out, heading included.
    if (!boards.first)
        return;
    Heading(file, "CTbus information", 20);
    const KCtBusState state = devices.GetCtBusState();
    if (state.active) {
        RoleLine(file, devices, "Master: %d [%d]\n", state.master,
                 "Bus master is not a Pelmo board");
        RoleLine(file, devices, "Secondary master: %d [%d]\n", state.secondaryMaster,
                 "No Pelmo board configured as secondary master");
        RoleLine(file, devices, "CT_NETREF board: %d [%d]\n", state.ctNetref,
                 "No Pelmo board generating CT_NETREF");
        // The bank settings are read from the first CT-bus board in device order, which need not
        // be the master.
        const int* banks = boards.first->GetH100()->streamBanks;
        // Each step of the setting doubles the frequency: 0 gives 2 MHz, 1 gives 4 and 2 gives 8.
        auto mhz = [](int n) { return static_cast<double>(1u << (n + 1)); };
        fprintf(file, "Stream banks frequency: %1.0fMHz %1.0fMHz %1.0fMHz e %1.0fMHz\n",
                mhz(banks[0]), mhz(banks[1]), mhz(banks[2]), mhz(banks[3]));
    } else if (boards.slaves > 0) {
        fprintf(file, "No master Pelmo board found\n");
        fprintf(file, "%d slave boards. External master clock?", boards.slaves);
    } else {
        fprintf(file, "CTbus is off or not configured\n");
        fprintf(file, "No slave board found\n");
    }
}

}  // namespace

rozozi::kstring KSystemSummary::FileName() {
    return KLogger::GetLogDirectory() + "sysinfo.log";
}

void KSystemSummary::Save() {
    // Opened before anything else, so a failure throws before any section is begun. The owner
    // closes the file also when a section throws.
    KStdioFile file = OpenForAppend();
    const rozozi::time::KSystemTime now = rozozi::time::Now();
    fputc('\n', file.get());
    Rule(file.get(), '=', 71);
    fprintf(file.get(),
            "=========== PELMO - System summary - %02d/%02d/%04d - %02d:%02d:%02d ============\n",
            now.day, now.month, now.year, now.hour, now.minute, now.second);
    Rule(file.get(), '=', 71);
    WriteBootInformation(file.get());
    WriteEnvironment(file.get());
    WriteDevices(file.get());
    fputc('\n', file.get());
}

void KSystemSummary::Append(const rozozi::kstring& text) {
    KStdioFile file = OpenForAppend();
    fprintf(file.get(), "%s\n", text.c_str());
}

void KSystemSummary::WriteBootInformation(FILE* file) {
    Heading(file, "Boot information", 28);
    // Zeroed first, so that the fields printed below have defined values whatever GetStartTime
    // fills in.
    rozozi::time::KSystemTime start{};
    KLogger::GetStartTime(start);
    DateTime(file, "Start: ", start);
    DateTime(file, "Now: ", rozozi::time::Now());
    // The banner is held by reference, so the caller's string must live as long as this object.
    fprintf(file, "Version: %s\n", banner.c_str());
    // A KBaseException while the package file is read costs only this entry; the remaining
    // sections are still written.
    try {
        KConfigReader package;
        package.LoadFile(rozozi::fstring("%sdata/vx9.dat", KHostSystem::GetWorkDirectory()));
        fprintf(file, "Installed package: %s\n", package.GetStringDef("LastBuildInstalled", ""));
    } catch (const KBaseException&) {
        fprintf(file, "Could not read installed pack info.\n");
    }
}

void KSystemSummary::WriteEnvironment(FILE* file) {
    Heading(file, "Environment information", 23);
    fprintf(file, "%s:\n", "/proc/version");
    const rozozi::kstring* version = KernelVersion();
    fprintf(file, "%s\n", version ? version->c_str() : "File read error");
}

void KSystemSummary::WriteDevices(FILE* file) {
    Heading(file, "Devices report", 19);
    // A summary may be built without a device manager; the section then consists of its heading
    // alone.
    if (!devices)
        return;
    for (unsigned i = 0; i < devices->GetDeviceCount(); ++i) {
        fprintf(file, "\nDevice %d: ", static_cast<int>(i));
        devices->GetDevice(i)->DescribeDevice(file);
    }
    WriteCtBus(file, *devices);
}
