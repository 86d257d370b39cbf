#pragma once
// The module's flash as the board programs read it: the partition table
// /proc/mtd and each partition's read-only node /dev/mtd<N>ro, read from
// its start and answering MEMGETINFO with its size. The "pelmo" partition
// holds the module's identification data image at the place the board
// table names for the board.

#include <cstdint>
#include <string>
#include <vector>

class KNvpd;

namespace obxsim {

class KObxFlash {
public:
    struct Partition {
        std::string name;
        std::vector<uint8_t> bytes;
    };

    // The "pelmo" partition (number 3 after the boot loader's, kernel's and
    // root file system's), erased, with the image of the fields at the
    // board's offset; an unknown board name raises as the board table does.
    void HoldVpd(const std::string& boardName, const KNvpd& vpd, size_t size = 65536);

    // The text of /proc/mtd.
    std::string Table() const;
    // Whether the path is /proc/mtd or a partition's node; the bytes a read
    // from its start gives, and for a partition its size.
    bool Serves(const std::string& path) const;
    std::vector<uint8_t> Bytes(const std::string& path) const;
    // The partition behind the node, or -1 (for /proc/mtd too).
    int PartitionOf(const std::string& path) const;

    std::vector<Partition> partitions;
};

}  // namespace obxsim
