/*
 * Builds a flash image in memory and answers reads of it by path. HoldVpd fills the partition
 * list, and until it has run no path is served. Serves tells whether a path belongs here and Bytes
 * gives its content, both using PartitionOf to recognise the nodes.
 */
#include "platform/obxsim/KObxFlash.h"

#include <cstdio>

#include "board/Common/KNvpd/KNvpd.h"

namespace obxsim {

namespace {
constexpr size_t kEraseBlock = 0x10000;
constexpr uint8_t kErased = 0xFF;
}  // namespace

void KObxFlash::HoldVpd(const std::string& boardName, const KNvpd& vpd, size_t size) {
    const auto [offset, area] = vpd.BoardBase(boardName);
    // The last partition grows past the asked size when the board's area ends beyond it, so that
    // Build writes inside the vector.
    partitions = {{"u-boot", std::vector<uint8_t>(kEraseBlock, kErased)},
                  {"kernel", std::vector<uint8_t>(kEraseBlock, kErased)},
                  {"rootfs", std::vector<uint8_t>(kEraseBlock, kErased)},
                  {"pelmo", std::vector<uint8_t>(std::max<size_t>(size, offset + area), kErased)}};
    std::vector<uint8_t>& bytes = partitions.back().bytes;
    vpd.Build(bytes.data() + offset, area);
}

std::string KObxFlash::Table() const {
    std::string text = "dev:    size   erasesize  name\n";
    for (size_t k = 0; k < partitions.size(); ++k) {
        char line[96];
        snprintf(line, sizeof line, "mtd%zu: %08zx %08zx \"%s\"\n", k, partitions[k].bytes.size(),
                 kEraseBlock, partitions[k].name.c_str());
        text += line;
    }
    return text;
}

int KObxFlash::PartitionOf(const std::string& path) const {
    unsigned number = 0;
    char tail[4] = {};
    // /dev/mtd3ro gives 3; /dev/mtd3 has no tail and /dev/mtd3rox reads as rox, so both give -1.
    if (sscanf(path.c_str(), "/dev/mtd%u%3s", &number, tail) != 2 || std::string(tail) != "ro" ||
        number >= partitions.size())
        return -1;
    return int(number);
}

bool KObxFlash::Serves(const std::string& path) const {
    return (path == "/proc/mtd" && !partitions.empty()) || PartitionOf(path) >= 0;
}

std::vector<uint8_t> KObxFlash::Bytes(const std::string& path) const {
    const int partition = PartitionOf(path);
    if (partition >= 0)
        return partitions[size_t(partition)].bytes;
    // Any other path gets the table's text, so ask Serves first.
    const std::string text = Table();
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace obxsim
