// The CRC-32 trailer of the boot files (the package and the configuration
// files fetched from the boot server): the check that gives the file
// without its trailer, and the append that makes one. The first three
// bytes pick a byte of the sealed copy and a change to it; the rest is the file
// as fetched.
//
// Invariants: a file shorter than its trailer gives -3, any other 0 or 1,
// and only a 0 leaves a copy, which is the file without its last 4 bytes;
// the check without a copy agrees. The file sealed by the append checks
// as 0 and gives the file back; the sealed copy with one byte changed
// checks as 1 (CRC-32 finds every error burst of up to 32 bits) and leaves
// no copy.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "board/boot/BootHelpers.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

std::string Host(const std::string& modulePath) {
    return KTestEnvironment::Get().ModuleRoot() + modulePath;
}

bool Exists(const std::string& modulePath) {
    return access(Host(modulePath).c_str(), F_OK) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using board::boot::kcrcfileoper;
    fuzz::FuzzInput input(data, size);
    const size_t position = size_t(input.Byte()) << 8 | input.Byte();
    const uint8_t change = uint8_t(input.Byte() | 1);
    const std::string file = input.RestText();
    KTestEnvironment::WriteFile(Host("/fetched"), file);
    KTestEnvironment::WriteFile(Host("/body"), "stale");

    const int checked = kcrcfileoper("/fetched", "/body", 0);
    if ((file.size() < 4) != (checked == -3)) abort();
    if (checked != 0 && checked != 1 && checked != -3) abort();
    if (checked == 0 ? KTestEnvironment::ReadFile(Host("/body")) != file.substr(0, file.size() - 4)
                     : Exists("/body"))
        abort();
    if (kcrcfileoper("/fetched", "", 0) != checked) abort();

    if (kcrcfileoper("/fetched", "/sealed", 1) != 0) abort();
    std::string sealed = KTestEnvironment::ReadFile(Host("/sealed"));
    if (sealed.size() != file.size() + 4 || sealed.compare(0, file.size(), file) != 0) abort();
    if (kcrcfileoper("/sealed", "/body", 0) != 0 || KTestEnvironment::ReadFile(Host("/body")) != file) abort();

    sealed[position % sealed.size()] ^= char(change);
    KTestEnvironment::WriteFile(Host("/sealed"), sealed);
    if (kcrcfileoper("/sealed", "/body", 0) != 1 || Exists("/body")) abort();
    return 0;
}
