#pragma once
// What the logging core needs of the operating system, in one place.

#include <cstdint>
#include <string>

namespace rozozi::logplatform {

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};

LocalTime Now();
uint32_t UnixNow();
// The executable's base name (or its whole path); empty when unreadable.
std::string ExeName(bool fullPath = false);
// Makes the folder and its parents; true when it exists afterwards.
bool MakeDirectory(const std::string& path);
bool IsDirectory(const std::string& path);
// The log folder before the trailing '/': PELMO_LOG_DIR or /var/log/pelmo.
std::string LogDirectoryBase();
int ProcessId();
// The name when nothing exists under it; else ".1" to ".99" (then the Unix
// time) put before the extension.
std::string UniquifyFilename(const std::string& name);
unsigned int KernelThreadId();

}  // namespace rozozi::logplatform
