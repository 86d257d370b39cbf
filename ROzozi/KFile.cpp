#include "ROzozi/KFile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "ROzozi/KTime.h"

namespace rozozi::file {

namespace {

constexpr int kMaxNumberedName = 99;

size_t LastSeparator(rozozi::kstring const& path) {
    return path.find_last_of("/\\");
}

// Where a number goes: before the extension of the last path component, or at
// its end. A dot in a directory name is not an extension.
size_t InsertionPoint(rozozi::kstring const& name) {
    size_t dot = name.find_last_of('.');
    size_t sep = LastSeparator(name);
    if (dot == rozozi::kstring::npos || (sep != rozozi::kstring::npos && dot < sep))
        return name.size();
    return dot;
}

rozozi::kstring Inserted(rozozi::kstring const& name, size_t at, rozozi::kstring const& text) {
    rozozi::kstring result = name;
    result.insert(at, text);
    return result;
}

}  // namespace

bool Exists(rozozi::kstring const& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

rozozi::kstring FullPath(rozozi::kstring const& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        return rozozi::kstring();
    return rozozi::kstring(buffer);
}

rozozi::kstring UniquifyFilename(rozozi::kstring const& name) {
    return UniquifyFilename(name, [](rozozi::kstring const& candidate) { return Exists(candidate); });
}

rozozi::kstring UniquifyFilename(rozozi::kstring const& name,
                                 const std::function<bool(rozozi::kstring const&)>& taken) {
    if (!taken(name))
        return name;
    size_t at = InsertionPoint(name);
    for (int n = 1; n <= kMaxNumberedName; ++n) {
        rozozi::kstring candidate = Inserted(name, at, rozozi::fstring(".%d", n));
        if (!taken(candidate))
            return candidate;
    }
    return UniquifyFilename(Inserted(name, at, rozozi::fstring(".%u", rozozi::time::UnixTime())),
                            taken);
}

rozozi::kstring FilenamePart(rozozi::kstring const& path) {
    size_t sep = LastSeparator(path);
    return sep == rozozi::kstring::npos ? path : rozozi::kstring(path.substr(sep + 1));
}

rozozi::kstring DirectoryPart(rozozi::kstring const& path) {
    size_t sep = LastSeparator(path);
    return sep == rozozi::kstring::npos ? rozozi::kstring() : rozozi::kstring(path.substr(0, sep));
}

}  // namespace rozozi::file
