#include "Tools/BOSY/KCRCFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ROzozi/KBaseException.h"

uint32_t KCRCFileWriter::CRCTable[256];

namespace {

std::once_flag tableBuilt;
std::atomic<unsigned> temporaries{0};

}  // namespace

void KCRCFileWriter::BuildTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        CRCTable[n] = c;
    }
}

uint32_t KCRCFileWriter::Run(uint32_t crc, const unsigned char* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
        crc = CRCTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t KCRCFileWriter::Crc32(const void* data, size_t length) {
    std::call_once(tableBuilt, BuildTable);
    return ~Run(0xFFFFFFFFu, static_cast<const unsigned char*>(data), length);
}

KCRCFileWriter::KCRCFileWriter(const rozozi::kstring& target) : path(target) {
    std::call_once(tableBuilt, BuildTable);
    // A name of the system's choosing, created anew: a link or a file that
    // another user planted at a name known in advance is never written
    // through, nor renamed into place.
    std::string name = rozozi::fstring("%s.%d.%u.XXXXXX.tmp", path.c_str(), int(getpid()),
                                       temporaries.fetch_add(1));
    const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd >= 0) {
        temporary = name;
        // Served to the modules: readable as a file written with the
        // service's usual umask would be.
        (void)fchmod(fd, 0644);
        file = fdopen(fd, "wb");
        if (!file) {
            close(fd);
            remove(temporary.c_str());
        }
    }
    if (!file)
        throw rozozi::KException(rozozi::KSourceLocation{"Tools/BOSY/KTFTPServer", 161},
                                 "Error opening file %s", path.c_str());
}

KCRCFileWriter::~KCRCFileWriter() {
    const uint32_t value = ~crc;
    const unsigned char trailer[4] = {uint8_t(value >> 24), uint8_t(value >> 16),
                                      uint8_t(value >> 8), uint8_t(value)};
    const bool written = fwrite(trailer, 1, sizeof trailer, file) == sizeof trailer;
    const bool closed = fclose(file) == 0;
    // A file cut short, or whose trailer did not reach the disk, would fail
    // the module's check: the old file stays in place instead.
    if (failed || !written || !closed || rename(temporary.c_str(), path.c_str()) != 0)
        remove(temporary.c_str());
}

size_t KCRCFileWriter::Write(const rozozi::kstring& text) {
    std::string copy;
    copy.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            copy.push_back('\r');
        copy.push_back(c);
    }
    const size_t written = fwrite(copy.data(), 1, copy.size(), file);
    // The trailer covers the bytes that reached the file.
    crc = Run(crc, reinterpret_cast<const unsigned char*>(copy.data()), written);
    if (written != copy.size()) {
        failed = true;
        throw rozozi::KException("Error writing file %s", path.c_str());
    }
    return written;
}
