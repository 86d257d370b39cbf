// The entry headers of a tar archive as the log server's maintenance lists
// them, over an archive that another process may have written or cut
// short. Every entry found has a header block at a block boundary inside
// the archive, and a name of the header's name field.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KTarFile.h"

using rozozi::tar::KTarFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // an empty stream cannot be opened in memory
    std::vector<uint8_t> archive(data, data + size);
    FILE* stream = fmemopen(archive.data(), archive.size(), "rb");
    if (!stream) abort();
    const auto entries = KTarFile::list_files(stream);
    fclose(stream);
    for (const auto& [name, offset] : entries) {
        if (offset < 0 || offset % 512 != 0 || uint64_t(offset) + 512 > size) abort();
        const char* field = reinterpret_cast<const char*>(archive.data() + offset);
        if (name.empty() || name.size() > 100 || std::strncmp(name.c_str(), field, name.size()) != 0) abort();
    }
    // The octal fields of a header, as read from the archive.
    char field[13] = {};
    std::memcpy(field, data, std::min<size_t>(size, 12));
    KTarFile::oct2int(field);
    return 0;
}
